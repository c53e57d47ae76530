// ASCII white space (blank, tab, line feed, carriage return, vertical tab,
// form feed), as the usage text's lay-out and the report's name splitting
// see it.
#pragma once

#include <string_view>

namespace runner {

inline bool is_blank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// `text` without white space at either end.
inline std::string_view trim_blanks(std::string_view text) noexcept {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace runner
