// UTF-8 <-> UTF-16 for the Windows boundary, where names, paths, arguments
// and environment values are UTF-16. Portable code, no OS calls, so both
// directions are tested on every platform.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// UTF-16 of the text. A lone surrogate written as its three-byte form (as
// utf16_to_utf8 writes it) comes back as that surrogate; every other invalid
// sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// UTF-8 of the UTF-16 text. A lone surrogate, which no valid UTF-16 holds,
// is written in the three-byte form of its value: the result is then not
// valid UTF-8, so is_valid_utf8 tells a value that is not text apart, as it
// does for invalid bytes on POSIX.
std::string utf16_to_utf8(std::u16string_view text);

// The checked forms, for text that must arrive unchanged (a path, a name):
// ErrorKind::invalid_data when `text` is not valid UTF-8 (a lone surrogate
// in its three-byte form included), or not valid UTF-16 (a lone surrogate),
// instead of a replacement that would name something else.
[[nodiscard]] Result<std::u16string> utf8_to_utf16_checked(std::string_view text);
[[nodiscard]] Result<std::string> utf16_to_utf8_checked(std::u16string_view text);

}  // namespace platform
