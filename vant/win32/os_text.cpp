/*
 * Turns a Windows error code into a single line of UTF-8 text that ends with the code.
 */
#include <windows.h>

#include "vant/vant_error.hpp"
#include "vant/win32/wide.hpp"

namespace vant {

std::string os_text(int code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length != 0 && buffer != nullptr ? std::wstring(buffer, length) : L"Unknown error";
  if (buffer != nullptr) ::LocalFree(buffer);
  // System messages end in a line break, which would split the result: "Access is denied.\r\n"
  // becomes "Access is denied. (os error 5)".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  return to_utf8(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vant
