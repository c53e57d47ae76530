// UTF-8 validation and lossy decoding. Portable code, no OS calls; it lives
// here because the environment reads below need it and everything above uses it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes with every invalid sequence replaced by U+FFFD (EF BF BD), one
// replacement per maximal invalid subpart, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

// Decodes the code point that starts at `i` in valid UTF-8 (for example the
// result of utf8_lossy) and moves `i` past it.
char32_t next_code_point(std::string_view valid, std::size_t& i) noexcept;

}  // namespace platform
