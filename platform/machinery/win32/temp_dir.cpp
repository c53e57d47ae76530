// The Win32 side of temporary directories: the system's temporary folder
// (GetTempPathW: TMP, TEMP, the user's profile), the system's random source,
// CreateDirectoryW under the clean-up registry's lock.
#include "platform/machinery/temp_dir.hpp"
#include "platform/env.hpp"
#include "platform/internal/temp_dir_backend.hpp"
#include "platform/machinery/win32/cleanup_registry.hpp"
#include "platform/win32/remove_tree.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"
#include <bcrypt.h>

#include <random>

namespace platform {

namespace {

// The folder GetTempPathW names, however long, without its final separator
// (unless it is a drive's root).
std::wstring system_temp_path() {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length > buffer.size()) {
    buffer.resize(length);
    length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length >= buffer.size()) length = 0;
  }
  buffer.resize(length);
  if (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
  return buffer;
}

// The Windows folder's Temp: where a too long temporary path sends the
// directories instead.
std::wstring windows_temp_path() {
  wchar_t windows[MAX_PATH + 1];
  const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return L"C:\\Windows\\Temp";
  return std::wstring(windows, length) + L"\\Temp";
}

// The first of TMP and TEMP that is set (GetTempPathW's order), when it is
// longer than MAX_PATH: the system then does not take it, and the daemons'
// own paths inside it could not be made either.
std::optional<std::string> too_long_setting() {
  for (const char* name : {"TMP", "TEMP"}) {
    const auto value = env_raw(name);
    if (!value || value->empty()) continue;
    if (win32::wide(*value).size() <= MAX_PATH) return std::nullopt;
    return std::string(name);
  }
  return std::nullopt;
}

}  // namespace

std::string temp_directory() {
  if (too_long_setting()) return win32::narrow(windows_temp_path());
  const std::wstring path = system_temp_path();
  return win32::narrow(!path.empty() && path.size() <= MAX_PATH ? path : windows_temp_path());
}

std::optional<std::string> temp_directory_notice() {
  const auto name = too_long_setting();
  if (!name) return std::nullopt;
  return "note: " + *name + " is " + std::to_string(win32::wide(*env_raw(*name)).size()) +
         " characters long, more than MAX_PATH (" + std::to_string(MAX_PATH) +
         "); temporary directories go to " + win32::narrow(windows_temp_path());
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
