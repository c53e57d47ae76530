// Internal to the Win32 backend: the write loop shared by the console,
// files and pipes, and the one for a standard stream that may be a console.
#pragma once

#include "platform/win32/windows.hpp"

#include <string_view>

#include "platform/error.hpp"

namespace platform::win32 {

// Writes every byte with WriteFile; zero bytes accepted is
// ErrorKind::write_zero. A pipe whose reader has gone fails with
// ErrorKind::broken_pipe (ERROR_BROKEN_PIPE or ERROR_NO_DATA).
Result<void> write_all_handle(HANDLE handle, std::string_view bytes);

// Whether `handle` is a console (GetConsoleMode succeeds on it).
bool is_console(HANDLE handle) noexcept;

// Writes every byte to a standard stream's handle: as UTF-16 to a console
// (so the text shows whatever the console's code page), else as bytes.
Result<void> write_stream_handle(HANDLE handle, std::string_view bytes);

}  // namespace platform::win32
