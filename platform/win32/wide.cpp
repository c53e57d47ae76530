/*
 * Converts text between UTF-8 and wchar_t strings by way of char16_t, the unit the shared
 * converters use. The iterator copies change only the element type, one unit for one unit.
 */
#include "platform/win32/wide.hpp"
#include "platform/utf16.hpp"

namespace platform::win32 {

// The element-by-element copies below rely on this; a wider wchar_t would not hold UTF-16.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 code units");

std::wstring wide(std::string_view text) {
  const std::u16string units = utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view text) {
  const std::u16string units(text.begin(), text.end());
  return utf16_to_utf8(units);
}

Result<std::wstring> wide_checked(std::string_view text) {
  auto units = utf8_to_utf16_checked(text);
  if (!units) return std::unexpected(units.error());
  return std::wstring(units->begin(), units->end());
}

Result<std::string> narrow_checked(std::wstring_view text) {
  const std::u16string units(text.begin(), text.end());
  return utf16_to_utf8_checked(units);
}

}  // namespace platform::win32
