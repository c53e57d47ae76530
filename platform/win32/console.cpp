// The Win32 console: writes to the standard handles (UTF-16 to a console, so
// that text shows whatever the console's code page), the terminal test and
// the text attributes.
#include "platform/console.hpp"
#include "platform/pty_pipe_name.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/write_all.hpp"

#include "platform/win32/windows.hpp"

#include <vector>

namespace platform {
namespace {

Result<void> write_standard(DWORD which, std::string_view bytes) {
  return win32::write_stream_handle(::GetStdHandle(which), bytes);
}

// The name of the pipe behind `handle`, as the OS gives it ("\name").
std::optional<std::string> pipe_name(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return std::nullopt;
  // FILE_NAME_INFO is a length and a flexible array of UTF-16 units.
  std::vector<DWORD> buffer((sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)) / sizeof(DWORD) + 1);
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.data());
  if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                      static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
    return std::nullopt;
  }
  return win32::narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
}

}  // namespace

Result<void> write_stdout(std::string_view bytes) { return write_standard(STD_OUTPUT_HANDLE, bytes); }

Result<void> write_stderr(std::string_view bytes) { return write_standard(STD_ERROR_HANDLE, bytes); }

bool stdout_is_terminal() noexcept {
  try {
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    if (win32::is_console(handle)) return true;
    const auto name = pipe_name(handle);
    return name && is_msys_pty_pipe_name(*name);
  } catch (...) {
    return false;
  }
}

std::optional<std::uint16_t> console_attributes() noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  return info.wAttributes;
}

void set_console_attributes(std::uint16_t attributes) noexcept {
  ::SetConsoleTextAttribute(::GetStdHandle(STD_OUTPUT_HANDLE), attributes);
}

}  // namespace platform
