// Which code points show up as themselves when text is printed: the rest
// (controls, format characters, line and paragraph separators) are written
// as escapes wherever the runner quotes text.
#pragma once

#include <string>
#include <string_view>

namespace runner {

bool is_printable(char32_t cp) noexcept;

// Appends the code point `cp`, whose UTF-8 bytes are `encoded`, as it reads
// inside a literal quoted with `quote`: the named escapes (\\ \n \r \t \0),
// the quote itself escaped, a printable character as itself, anything else
// as \u{hex}.
void append_escaped_code_point(std::string& out, char32_t cp, std::string_view encoded, char quote);

}  // namespace runner
