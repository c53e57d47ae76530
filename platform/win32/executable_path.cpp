#include "platform/executable_path.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"

namespace platform {
namespace {

// Longest path GetModuleFileNameW can return (with the \\?\ prefix).
constexpr DWORD MAX_WIDE_PATH = 32768;

std::optional<std::wstring> module_file_name() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return std::nullopt;
    if (length < size) {
      path.resize(length);
      return path;
    }
    // Truncated: try again with room for a longer path.
    if (size >= MAX_WIDE_PATH) return std::nullopt;
    path.resize(2 * static_cast<std::size_t>(size));
  }
}

// The path in the ANSI code page, which the C runtime's open() expects;
// nothing when a character has no exact equivalent there.
std::optional<std::string> to_ansi(const std::wstring& wide) {
  const UINT code_page = GetACP();
  // The UTF-8 code page represents everything and rejects the check flags.
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL substituted = FALSE;
  BOOL* const check = code_page == CP_UTF8 ? nullptr : &substituted;
  const int wide_length = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(code_page, flags, wide.data(), wide_length, nullptr, 0, nullptr, check);
  if (length <= 0 || substituted) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(code_page, flags, wide.data(), wide_length, narrow.data(), length, nullptr,
                          check) != length ||
      substituted) {
    return std::nullopt;
  }
  return narrow;
}

// The 8.3 form of the path, made of plain characters where the volume keeps
// short names.
std::optional<std::wstring> short_form(const std::wstring& path) {
  const DWORD needed = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::wstring result(needed, L'\0');
  const DWORD length = GetShortPathNameW(path.c_str(), result.data(), needed);
  if (length == 0 || length >= needed) return std::nullopt;
  result.resize(length);
  return result;
}

}  // namespace

Result<std::string> current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(Error::last_os_error());
    if (length < buffer.size()) {
      buffer.resize(length);
      return win32::narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The C runtime has no /proc/self/exe, and under Wine that path would name
// Wine's own loader, so the module's file name is handed over.
std::optional<std::string> executable_path() {
  const std::optional<std::wstring> wide = module_file_name();
  if (!wide) return std::nullopt;
  if (std::optional<std::string> narrow = to_ansi(*wide)) return narrow;
  const std::optional<std::wstring> short_path = short_form(*wide);
  if (!short_path) return std::nullopt;
  return to_ansi(*short_path);
}

}  // namespace platform
