// The Win32 side of errors: GetLastError codes mapped to kinds, the system's
// own message text from FormatMessageW.
#include "platform/error.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"

namespace platform {
namespace {

// WSAEWOULDBLOCK, without pulling in winsock2.h.
constexpr DWORD WSA_WOULD_BLOCK = 10035;

ErrorKind kind_of_code(DWORD code) noexcept {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_MOD_NOT_FOUND: return ErrorKind::not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return ErrorKind::permission_denied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ErrorKind::already_exists;
    case ERROR_MAX_THRDS_REACHED:
    case ERROR_NO_PROC_SLOTS:
    case WSA_WOULD_BLOCK: return ErrorKind::would_block;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return ErrorKind::invalid_input;
    case ERROR_OPERATION_ABORTED: return ErrorKind::interrupted;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return ErrorKind::broken_pipe;
    case ERROR_HANDLE_EOF: return ErrorKind::unexpected_eof;
    case WAIT_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT: return ErrorKind::timed_out;
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_NOT_SUPPORTED: return ErrorKind::unsupported;
    default: return ErrorKind::other;
  }
}

// The system's text for the code, without the line break FormatMessageW
// puts at its end; the text's own final period stays, as the OS writes it.
std::string os_message(DWORD code) {
  wchar_t buffer[2048];
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer,
                                        static_cast<DWORD>(std::size(buffer)), nullptr);
  if (length == 0) return "Unknown error " + std::to_string(code);
  std::wstring_view text(buffer, length);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  return win32::narrow(text);
}

}  // namespace

Error Error::from_os(int code) {
  const auto os_code = static_cast<DWORD>(code);
  Error error(kind_of_code(os_code), os_message(os_code));
  error.os_code_ = code;
  return error;
}

Error Error::last_os_error() { return from_os(static_cast<int>(::GetLastError())); }

}  // namespace platform
