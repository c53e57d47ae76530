/*
 * Builds one-line JSON objects by appending to a single string. Each JsonLine method opens a pair
 * through start_pair, directly or by way of raw, and then adds its value. The body holds the
 * opening brace from the first pair on but never the closing one, which finish and objects supply;
 * that is why pairs can be added at any time. Keys are copied without escaping, so they must be
 * plain text.
 */
#include "runner/report/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace runner {

void append_json_escaped(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    // char may be signed; without the cast, bytes above 0x7F would be negative, pass the test for
    // control bytes and index HEX out of range.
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
}

std::string json_escape(std::string_view text) {
  std::string out;
  append_json_escaped(out, text);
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

// Most lines of a run (a test's start and result) fit without regrowth.
JsonLine::JsonLine() { body_.reserve(128); }

void JsonLine::start_pair(std::string_view key) {
  // An empty body marks the first pair, so the brace is written once and later pairs get a comma.
  body_ += body_.empty() ? "{ \"" : ", \"";
  body_ += key;
  body_ += "\": ";
}

JsonLine& JsonLine::raw(std::string_view key, std::string_view value) {
  start_pair(key);
  body_ += value;
  return *this;
}

JsonLine& JsonLine::text(std::string_view key, std::string_view value) {
  start_pair(key);
  body_ += '"';
  append_json_escaped(body_, value);
  body_ += '"';
  return *this;
}

// Skips the escaping pass, so the value must hold no quotes, backslashes or control bytes; other
// strings go through text.
JsonLine& JsonLine::word(std::string_view key, std::string_view value) {
  start_pair(key);
  body_ += '"';
  body_ += value;
  body_ += '"';
  return *this;
}

JsonLine& JsonLine::number(std::string_view key, std::uint64_t value) {
  std::array<char, 24> digits{};
  // The largest 64-bit value has 20 digits, so 24 characters always suffice and the error code
  // needs no check.
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  return raw(key, std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
}

JsonLine& JsonLine::flag(std::string_view key, bool value) { return raw(key, value ? "true" : "false"); }

JsonLine& JsonLine::decimal(std::string_view key, double value) {
  return raw(key, std::isfinite(value) ? shortest_plain_decimal(value) : "null");
}

JsonLine& JsonLine::objects(std::string_view key, const std::vector<JsonLine>& items) {
  start_pair(key);
  body_ += "[ ";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) body_ += ", ";
    const std::string& item = items[i].body_;
    // An item's body lacks its closing brace, which is added below; an item without pairs has no
    // opening one either and becomes "{ }".
    body_ += item.empty() ? std::string_view("{") : std::string_view(item);
    body_ += " }";
  }
  body_ += " ]";
  return *this;
}

// Closes a copy and leaves the body open, so it can be called again, also after more pairs.
std::string JsonLine::finish() const {
  std::string line;
  // Four extra bytes cover " }\n" plus the "{" of an empty object.
  line.reserve(body_.size() + 4);
  line += body_.empty() ? std::string_view("{") : std::string_view(body_);
  line += " }\n";
  return line;
}

}  // namespace runner
