// Internal to the Win32 backend: the directory watcher, which removes the
// temporary directories of a process that ends without removing them itself
// (killed outright, its console closed before the clean-up was done). It is
// the process's own program started again in the watcher's role, outside the
// clean-up's job and without a console, so that neither the job nor a
// console event ends it. The process tells it of each directory made and
// removed through a pipe ("+PATH" and "-PATH" lines). Once the process has
// ended, it reads what is left in the pipe, then removes what is still
// listed, retrying for a moment while the ending children let go of their
// files.
#pragma once

#include "platform/error.hpp"
#include "platform/win32/handle.hpp"

namespace platform::win32 {

// Starts the watcher; gives the write end of its pipe (not inheritable),
// which the process keeps until it ends.
Result<UniqueHandle> start_dir_watcher();

}  // namespace platform::win32
