/*
 * Converts between UTF-8 and UTF-16 and builds extended-length paths, calling each Windows
 * function twice: once for the size, once to fill the buffer.
 */
#include "vant/win32/wide.hpp"

#include <windows.h>

namespace vant {

std::wstring to_wide(std::string_view utf8) {
  // The API rejects a length of 0, so empty text returns early.
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                        nullptr);
  return utf8;
}

std::wstring long_path(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  // The first call counts the terminator and the second does not: C:\a gives 5, then 4. A result
  // that no longer fits means the path changed in between.
  if (length == 0 || length >= size) return {};
  full.resize(length);
  for (auto& c : full) {
    if (c == L'/') c = L'\\';
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  // A network path swaps its two leading backslashes for the UNC prefix: \\host\share becomes
  // \\?\UNC\host\share.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace vant
