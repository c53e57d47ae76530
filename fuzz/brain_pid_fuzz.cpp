// Breadcrumb texts of arbitrary bytes: parse_brain_pid must agree with an
// independent reading of the breadcrumb rules, written out below without a
// JSON library:
//   - the whole text is one JSON value (RFC 8259), with JSON whitespace
//     (space, tab, line feed, carriage return) around it and nothing else;
//     strings are UTF-8 without raw control characters, whose \u escapes of
//     surrogates come as a high one followed by a low one;
//   - the value is an object with a member named "pid" (after its escapes
//     are decoded);
//   - that member is a number written without sign, fraction or exponent,
//     at most 4294967295 (a larger one names no process): the id.
// Which member counts when an object names "pid" twice is open: the id must
// then be the reading of one of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "suite/brain_split.hpp"

namespace {

// What one "pid" member says: an id, or nothing usable.
using Reading = std::optional<std::uint32_t>;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Whether the text is one JSON object; its "pid" members' readings go to
  // `pids`.
  bool read_document(std::vector<Reading>& pids) {
    skip_space();
    if (peek() != '{') return false;
    if (!object(&pids)) return false;
    skip_space();
    return at_ == text_.size();
  }

 private:
  int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }

  void skip_space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++at_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // `pid`: where a number's reading goes (only for a "pid" member's value).
  bool value(Reading* pid) {
    switch (peek()) {
      case '{': return object(nullptr);
      case '[': return array();
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return number(pid);
    }
  }

  // The members or elements up to `close`, each read by `item`, commas
  // between them.
  template <class Item>
  bool sequence(char close, Item item) {
    ++at_;  // the opening bracket
    skip_space();
    if (peek() == close) {
      ++at_;
      return true;
    }
    for (;;) {
      skip_space();
      if (!item()) return false;
      skip_space();
      if (peek() == close) {
        ++at_;
        return true;
      }
      if (peek() != ',') return false;
      ++at_;
    }
  }

  // `pids`: where the readings of "pid" members go (the root object only).
  bool object(std::vector<Reading>* pids) {
    return sequence('}', [&] {
      std::vector<std::uint32_t> key;
      if (peek() != '"' || !string(&key)) return false;
      skip_space();
      if (peek() != ':') return false;
      ++at_;
      skip_space();
      const bool is_pid = key == std::vector<std::uint32_t>{'p', 'i', 'd'};
      Reading reading;
      if (!value(is_pid ? &reading : nullptr)) return false;
      if (is_pid && pids != nullptr) pids->push_back(reading);
      return true;
    });
  }

  bool array() {
    return sequence(']', [&] { return value(nullptr); });
  }

  // Four hex digits of a \u escape.
  std::optional<std::uint32_t> hex4() {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = peek();
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
      unit = unit * 16 + digit;
      ++at_;
    }
    return unit;
  }

  // One UTF-8 sequence of two to four bytes, shortest form, no surrogate,
  // at most U+10FFFF.
  std::optional<std::uint32_t> utf8_sequence() {
    const auto lead = static_cast<std::uint32_t>(peek());
    int extra = 0;
    std::uint32_t point = 0;
    std::uint32_t least = 0;
    if (lead >= 0xC0 && lead < 0xE0) {
      extra = 1, point = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      extra = 2, point = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      extra = 3, point = lead & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    ++at_;
    for (int i = 0; i < extra; ++i) {
      const int c = peek();
      if (c < 0x80 || c >= 0xC0) return std::nullopt;
      point = (point << 6) | (static_cast<std::uint32_t>(c) & 0x3F);
      ++at_;
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000)) return std::nullopt;
    return point;
  }

  // `decoded`: where the string's code points go, when wanted.
  bool string(std::vector<std::uint32_t>* decoded) {
    ++at_;  // '"'
    for (;;) {
      const int c = peek();
      std::uint32_t point = 0;
      if (c < 0x20) return false;  // the end of the text, or a raw control character
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        ++at_;
        const int escaped = peek();
        ++at_;
        switch (escaped) {
          case '"': point = '"'; break;
          case '\\': point = '\\'; break;
          case '/': point = '/'; break;
          case 'b': point = '\b'; break;
          case 'f': point = '\f'; break;
          case 'n': point = '\n'; break;
          case 'r': point = '\r'; break;
          case 't': point = '\t'; break;
          case 'u': {
            const auto unit = hex4();
            if (!unit || (*unit >= 0xDC00 && *unit < 0xE000)) return false;
            point = *unit;
            if (*unit >= 0xD800 && *unit < 0xDC00) {
              if (!literal("\\u")) return false;
              const auto low = hex4();
              if (!low || *low < 0xDC00 || *low >= 0xE000) return false;
              point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
            }
            break;
          }
          default: return false;
        }
      } else if (c < 0x80) {
        point = static_cast<std::uint32_t>(c);
        ++at_;
      } else {
        const auto sequence = utf8_sequence();
        if (!sequence) return false;
        point = *sequence;
      }
      if (decoded != nullptr) decoded->push_back(point);
    }
  }

  static bool is_digit(int c) { return c >= '0' && c <= '9'; }

  bool number(Reading* pid) {
    bool plain = true;  // no sign, fraction or exponent
    if (peek() == '-') {
      plain = false;
      ++at_;
    }
    const std::size_t digits_from = at_;
    if (peek() == '0') {
      ++at_;
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++at_;
    } else {
      return false;
    }
    const std::string_view digits = text_.substr(digits_from, at_ - digits_from);
    if (peek() == '.') {
      plain = false;
      ++at_;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      plain = false;
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++at_;
    }
    if (pid != nullptr && plain && digits.size() <= 10) {
      std::uint64_t id = 0;
      for (const char digit : digits) id = id * 10 + static_cast<std::uint64_t>(digit - '0');
      if (id <= 0xFFFFFFFFu) *pid = static_cast<std::uint32_t>(id);
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader recurses once per nesting level.
  if (size > 64 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Reading parsed = brain_split::parse_brain_pid(text);

  std::vector<Reading> pids;
  if (!Reader(text).read_document(pids) || pids.empty()) {
    if (parsed) std::abort();  // an id where the rules give none
    return 0;
  }
  bool agrees = false;
  for (const Reading& reading : pids) agrees = agrees || reading == parsed;
  if (!agrees) std::abort();
  return 0;
}
