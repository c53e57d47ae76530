#include "platform/win32/write_all.hpp"

#include <algorithm>

namespace platform::win32 {

Result<void> write_all_handle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) {
      return std::unexpected(Error::last_os_error());
    }
    if (written == 0) return std::unexpected(Error(ErrorKind::write_zero, "failed to write whole buffer"));
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace platform::win32
