/*
 * Copies a string while leaving out its delay markers: the scan jumps from one "$" to the next,
 * measures a possible marker there, and either skips it whole or keeps the "$" and goes on.
 */
#include "runner/term/padding.hpp"

#include <cstddef>

namespace runner {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the padding delay at the start of `text`, 0 when there
// is none.
std::size_t padding_length(std::string_view text) {
  if (!text.starts_with("$<")) return 0;
  std::size_t at = 2;
  bool digit_seen = false;
  bool point_seen = false;
  for (; at < text.size(); ++at) {
    if (is_digit(text[at])) {
      digit_seen = true;
    } else if (text[at] == '.' && !point_seen) {
      point_seen = true;
    } else {
      break;
    }
  }
  // "$<>" and "$<.>" are thus ordinary text.
  if (!digit_seen) return 0;
  while (at < text.size() && (text[at] == '*' || text[at] == '/')) ++at;
  if (at >= text.size() || text[at] != '>') return 0;
  return at + 1;
}

}  // namespace

std::string remove_padding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t dollar = text.find('$');
    out += text.substr(0, dollar);
    if (dollar == std::string_view::npos) break;
    text.remove_prefix(dollar);
    const std::size_t padding = padding_length(text);
    if (padding == 0) {
      // Only the "$" is passed over, so a marker starting right behind it is still found: "$$<5>"
      // becomes "$".
      out += '$';
      text.remove_prefix(1);
    } else {
      text.remove_prefix(padding);
    }
  }
  return out;
}

}  // namespace runner
