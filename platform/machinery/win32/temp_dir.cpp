// The Win32 side of temporary directories: the system's temporary folder
// (GetTempPathW: TMP, TEMP, the user's profile), the system's random source,
// CreateDirectoryW under the clean-up registry's lock.
#include "platform/machinery/temp_dir.hpp"
#include "platform/internal/temp_dir_backend.hpp"
#include "platform/machinery/win32/cleanup_registry.hpp"
#include "platform/win32/remove_tree.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"
#include <bcrypt.h>

#include <random>

namespace platform {

std::string temp_directory() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return "C:\\Windows\\Temp";
  std::wstring_view path(buffer, length);
  // Without its final separator, like TMPDIR, unless it is a drive's root.
  if (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
  return win32::narrow(path);
}

namespace backend {

void random_bytes(std::span<unsigned char> bytes) noexcept {
  if (BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return;
  }
  try {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  } catch (...) {
    // No random source at all: the bytes as they are still make a name.
  }
}

Result<bool> make_listed_directory(const std::string& path) {
  // Made and listed under one lock, so an interrupt clean-up either finds
  // the directory or runs before it exists.
  win32::CleanupLock registry;
  if (::CreateDirectoryW(win32::wide(path).c_str(), nullptr)) {
    registry.add_temp_dir(path);
    return true;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return std::unexpected(Error::last_os_error());
}

void unlist_directory(const std::string& path) noexcept { win32::CleanupLock().forget_temp_dir(path); }

void remove_tree(const std::string& path) noexcept { win32::remove_tree(path); }

std::string join_temp_path(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + name;
  return dir + "\\" + name;
}

}  // namespace backend
}  // namespace platform
