/*
 * Decides which code points show as themselves and writes one as it reads inside a quoted literal.
 * Named escapes are tried first, then the quote, and is_printable last.
 */
#include "runner/core/printable.hpp"

#include <charconv>
#include <cstdint>

namespace runner {

bool is_printable(char32_t cp) noexcept {
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;
  if (cp == 0xAD) return false;
  if (cp >= 0x200B && cp <= 0x200F) return false;
  if (cp >= 0x2028 && cp <= 0x202E) return false;
  if (cp >= 0x2060 && cp <= 0x206F) return false;
  if (cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB)) return false;
  if (cp >= 0xE0000 && cp <= 0xE007F) return false;
  return true;
}

void append_escaped_code_point(std::string& out, char32_t cp, std::string_view encoded, char quote) {
  switch (cp) {
    case U'\\': out += "\\\\"; return;
    case U'\n': out += "\\n"; return;
    case U'\r': out += "\\r"; return;
    case U'\t': out += "\\t"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  // Only the quote in use is escaped: between double quotes an apostrophe passes through
  // unchanged.
  if (cp == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
  } else if (is_printable(cp)) {
    out += encoded;
  } else {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(cp), 16).ptr;
    out += "\\u{";
    out.append(digits, end);
    out += '}';
  }
}

}  // namespace runner
