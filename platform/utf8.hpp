// UTF-8 validation and lossy decoding. Portable code, no OS calls; it lives
// here because the environment reads below need it and everything above uses it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes with every invalid sequence replaced by U+FFFD (EF BF BD), one
// replacement per maximal invalid subpart, as the Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

}  // namespace platform
