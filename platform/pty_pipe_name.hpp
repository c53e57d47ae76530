// Whether a named pipe is the pseudo-terminal of an MSYS or Cygwin terminal
// (mintty and the like give programs such a pipe as standard output). The
// name test is portable code; the Win32 console backend asks the pipe for its
// name and calls it.
#pragma once

#include <string_view>

namespace platform {

// `name` as the OS gives a pipe's name (UTF-8, relative to the pipe
// namespace), e.g. "\msys-1888ae32e00d56aa-pty0-to-master" or
// "\cygwin-e022582115c10879-pty4-from-master": "msys-" or "cygwin-", hex
// digits, "-pty", the terminal's number, and "-to-master" or "-from-master".
bool is_msys_pty_pipe_name(std::string_view name) noexcept;

}  // namespace platform
