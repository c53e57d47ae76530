// Internal to the Win32 backend: UTF-8 text to the UTF-16 the API takes, and
// back (see platform/utf16.hpp for what happens to text that is not valid).
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

}  // namespace platform::win32
