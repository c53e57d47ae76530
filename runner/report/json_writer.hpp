// The JSON text forms of the JSON report: string escaping, the shortest plain
// decimal for doubles, and a builder for one-line objects whose keys keep the
// order in which they are added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

// Control bytes, 0x7F, the double quote and the backslash escaped (hex digits
// in lower case); every other byte, including bytes above 0x7F and "/", is
// copied unchanged. Callers repair invalid UTF-8 first where needed.
std::string json_escape(std::string_view text);
// The same escaping, appended to `out`.
void append_json_escaped(std::string& out, std::string_view text);

// The shortest decimal that reads back as the same double, in positional
// notation: 1.5 -> "1.5", 2 -> "2", 0 -> "0", 1e-7 -> "0.0000001".
// Infinite and NaN values give "inf", "-inf" and "nan".
std::string shortest_plain_decimal(double value);

// `{ "key": value, "key": value }`: one blank after the brace, ", " between
// pairs, one blank before the closing brace.
class JsonLine {
 public:
  JsonLine();
  JsonLine& text(std::string_view key, std::string_view value);  // escaped
  JsonLine& word(std::string_view key, std::string_view value);  // fixed, unescaped
  JsonLine& number(std::string_view key, std::uint64_t value);
  JsonLine& flag(std::string_view key, bool value);
  // A non-finite value has no JSON number form; it is written as null.
  JsonLine& decimal(std::string_view key, double value);
  // An array of objects, each built as a JsonLine: `[ { ... }, { ... } ]`.
  JsonLine& objects(std::string_view key, const std::vector<JsonLine>& items);
  // The object and its line feed.
  std::string finish() const;

 private:
  // Opens the pair: the separator, the quoted key and ": ".
  void start_pair(std::string_view key);
  JsonLine& raw(std::string_view key, std::string_view value);
  std::string body_;
};

}  // namespace runner
