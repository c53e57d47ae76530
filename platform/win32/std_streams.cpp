#include "platform/std_streams.hpp"

#include "platform/win32/windows.hpp"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace platform {

// A write to a pipe whose reader has gone already fails on Windows
// (ERROR_NO_DATA or ERROR_BROKEN_PIPE, both ErrorKind::broken_pipe); no
// signal ends the process.
void report_broken_pipes_as_errors() noexcept {}

void use_binary_standard_streams() noexcept {
  for (std::FILE* stream : {stdin, stdout, stderr}) ::_setmode(::_fileno(stream), _O_BINARY);
}

void occupy_closed_standard_streams() noexcept {
  const struct {
    DWORD which;
    DWORD access;  // the other direction, so the placeholder refuses what the stream is for
  } streams[] = {
      {STD_INPUT_HANDLE, GENERIC_WRITE},
      {STD_OUTPUT_HANDLE, GENERIC_READ},
      {STD_ERROR_HANDLE, GENERIC_READ},
  };
  for (const auto& stream : streams) {
    const HANDLE current = ::GetStdHandle(stream.which);
    if (current != nullptr && current != INVALID_HANDLE_VALUE) continue;
    // Inheritable, so children started with inherited streams get it too.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE placeholder = ::CreateFileW(L"NUL", stream.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             &inherit, OPEN_EXISTING, 0, nullptr);
    if (placeholder != INVALID_HANDLE_VALUE) ::SetStdHandle(stream.which, placeholder);
  }
}

}  // namespace platform
