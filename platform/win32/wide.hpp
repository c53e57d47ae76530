// Win32 backend: UTF-8 text to the UTF-16 the W API takes, and back (see
// platform/utf16.hpp for what happens to text that is not valid, and for the
// checked forms). Also for the Win32 code of vant and taskkill.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::win32 {

std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// ErrorKind::invalid_data for text that is not valid UTF-8 / UTF-16.
Result<std::wstring> wide_checked(std::string_view text);
Result<std::string> narrow_checked(std::wstring_view text);

}  // namespace platform::win32
