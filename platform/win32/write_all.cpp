/*
 * Writes a whole buffer to a handle, looping because one call may accept only part of it. Streams
 * are sorted by handle: a console gets UTF-16 text, while files and pipes get the bytes unchanged.
 */
#include "platform/win32/write_all.hpp"

#include <algorithm>
#include <string>

#include "platform/win32/wide.hpp"

namespace platform::win32 {

Result<void> write_all_handle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, so a larger size_t would be cut short by the cast: 3 GiB goes
    // out as three pieces of 1 GiB.
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) {
      return std::unexpected(Error::last_os_error());
    }
    // Without this, a call that succeeds but takes nothing would loop forever.
    if (written == 0) return std::unexpected(Error(ErrorKind::write_zero, "failed to write whole buffer"));
    bytes.remove_prefix(written);
  }
  return {};
}

namespace {

Result<void> write_console(HANDLE console, std::string_view bytes) {
  // Converted whole before splitting, so no piece boundary falls inside a UTF-8 sequence.
  std::wstring text = wide(bytes);
  std::wstring_view rest = text;
  while (!rest.empty()) {
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
    DWORD written = 0;
    if (!::WriteConsoleW(console, rest.data(), piece, &written, nullptr)) {
      return std::unexpected(Error::last_os_error());
    }
    if (written == 0) return std::unexpected(Error(ErrorKind::write_zero, "failed to write whole buffer"));
    rest.remove_prefix(written);
  }
  return {};
}

}  // namespace

bool is_console(HANDLE handle) noexcept {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

Result<void> write_stream_handle(HANDLE handle, std::string_view bytes) {
  if (is_console(handle)) return write_console(handle, bytes);
  return write_all_handle(handle, bytes);
}

}  // namespace platform::win32
