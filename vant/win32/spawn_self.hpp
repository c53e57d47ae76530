// Starting another process of this very program (a brain, the stand-in),
// suspended, without a console, standard input and output on NUL (output
// shared with this process when `keep_output` is set) and standard error
// shared with this process; inheritable handles are passed
// on, their numbers go on the command line. Given a job, the process is a
// member from its creation on: no moment exists in which the broker could
// die and leave it outside the job (and suspended for ever).
#pragma once

#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"
#include "vant/process_id.hpp"
#include "vant/vant_error.hpp"

namespace vant {

using platform::win32::UniqueFileHandle;
using platform::win32::UniqueHandle;

struct SpawnedSelf {
  UniqueHandle process;
  UniqueHandle thread;  // suspended: ResumeThread to let it run
  Pid pid = 0;
};

// An inheritable duplicate of `handle` (a standard stream to pass on to a
// child), or an empty handle when there is none or it cannot be duplicated.
UniqueHandle inheritable_copy(HANDLE handle);

Outcome<SpawnedSelf> spawn_self(const std::vector<std::string>& args, const std::string& what,
                                HANDLE job = nullptr, bool keep_output = false);

}  // namespace vant
