#include "runner/report/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace runner {

std::string json_escape(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string shortest_plain_decimal(double value) {
  // Fixed notation with the shortest round-trip precision never picks an
  // exponent; the largest double needs 309 digits, the smallest subnormal
  // about 330 characters after "0.".
  std::array<char, 400> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return "nan";
  return std::string(buffer.data(), end);
}

JsonLine& JsonLine::raw(std::string_view key, std::string_view value) {
  body_ += body_.empty() ? "{ \"" : ", \"";
  body_ += key;
  body_ += "\": ";
  body_ += value;
  return *this;
}

JsonLine& JsonLine::text(std::string_view key, std::string_view value) {
  return raw(key, "\"" + json_escape(value) + "\"");
}

JsonLine& JsonLine::word(std::string_view key, std::string_view value) {
  return raw(key, "\"" + std::string(value) + "\"");
}

JsonLine& JsonLine::number(std::string_view key, std::uint64_t value) {
  return raw(key, std::to_string(value));
}

JsonLine& JsonLine::flag(std::string_view key, bool value) {
  return raw(key, value ? "true" : "false");
}

JsonLine& JsonLine::decimal(std::string_view key, double value) {
  return raw(key, std::isfinite(value) ? shortest_plain_decimal(value) : "null");
}

std::string JsonLine::finish() const { return (body_.empty() ? "{" : body_) + " }\n"; }

}  // namespace runner
