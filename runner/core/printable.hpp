// Which code points show up as themselves when text is printed: the rest
// (controls, format characters, line and paragraph separators) are written
// as escapes wherever the runner quotes text.
#pragma once

namespace runner {

bool is_printable(char32_t cp) noexcept;

}  // namespace runner
