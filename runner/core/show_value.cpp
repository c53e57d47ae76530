#include "runner/core/show_value.hpp"

#include <charconv>
#include <cstdint>

#include "platform/utf8.hpp"
#include "runner/core/printable.hpp"

namespace runner {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += HEX_DIGITS[byte >> 4];
  out += HEX_DIGITS[byte & 0xF];
}

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when the
// byte there does not start one. UTF-8 is prefix-free, so at most one length
// can be valid.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t at) {
  for (std::size_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
    if (platform::is_valid_utf8(bytes.substr(at, length))) return length;
  }
  return 0;
}

}  // namespace

std::string quoted_text(std::string_view bytes) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = valid_sequence_length(bytes, at);
    if (length == 0) {
      append_byte_escape(out, static_cast<unsigned char>(bytes[at]));
      ++at;
      continue;
    }
    const std::string_view encoded = bytes.substr(at, length);
    std::size_t in_sequence = 0;
    append_escaped_code_point(out, platform::next_code_point(encoded, in_sequence), encoded, '"');
    at += length;
  }
  out += '"';
  return out;
}

std::string quoted_char(char c) {
  std::string out = "'";
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80) {
    append_byte_escape(out, byte);
  } else {
    append_escaped_code_point(out, byte, std::string_view(&c, 1), '\'');
  }
  out += '\'';
  return out;
}

}  // namespace runner
