/*
 * Checks UTF-8 validation, lossy decoding and stepping through code points against fixed byte
 * sequences. One table drives both the validator and the lossy decoder, so an input states whether
 * it is valid and what text it is repaired to; valid input must come back unchanged. A second test
 * walks valid text one code point at a time.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

struct Case {
  std::string_view name;
  std::string_view input;
  bool valid;
  std::string lossy;  // expected utf8_lossy output
};

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

TEST(PlatformUtf8, ValidationAndLossyDecoding) {
  using namespace std::string_view_literals;
  // The number of U+FFFD depends on how far a sequence was well formed. E2 80 before "z" is a
  // proper start cut short and gives one, while in E0 80 AF the 80 may not follow E0, so the three
  // bytes give one each.
  const Case cases[] = {
      {"empty", "", true, ""},
      {"ascii with NUL", "a\0b"sv, true, std::string("a\0b", 3)},
      {"two-byte", "caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"three-byte em dash", "\xE2\x80\x94", true, "\xE2\x80\x94"},
      {"four-byte max", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"lone continuation", "a\x80z", false, cat({"a", R, "z"})},
      {"invalid lead bytes", "\xC0\xC1\xF5\xFF", false, cat({R, R, R, R})},
      {"overlong two-byte", "\xC0\xAF", false, cat({R, R})},
      {"overlong three-byte", "\xE0\x80\xAF", false, cat({R, R, R})},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false, cat({R, R, R, R})},
      {"surrogate", "\xED\xA0\x80", false, cat({R, R, R})},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, cat({R, R, R, R})},
      {"truncated three-byte at end", "ab\xE2\x80", false, cat({"ab", R})},
      {"truncated four-byte at end", "\xF0\x9F\x98", false, cat({R})},
      {"truncated then ascii", "\xE2\x80z", false, cat({R, "z"})},
      {"truncated then valid", "\xF0\x9F\xC3\xA9", false, cat({R, "\xC3\xA9"})},
      {"two truncated in a row", "\xE2\xE2\x80", false, cat({R, R})},
      {"lead at very end", "x\xC3", false, cat({"x", R})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_valid_utf8(c.input), c.valid) << c.name;
    EXPECT_EQ(platform::utf8_lossy(c.input), c.lossy) << c.name;
  }
}

TEST(PlatformUtf8, CodePointsOfValidText) {
  const std::string text = "a\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  std::vector<char32_t> decoded;
  std::vector<std::size_t> ends;
  // The call moves i past the code point it decoded, so the loop has no step of its own. Lengths
  // of 1, 2, 3, 4 and 4 bytes give the ends 1, 3, 6, 10 and 14.
  for (std::size_t i = 0; i < text.size();) {
    decoded.push_back(platform::next_code_point(text, i));
    ends.push_back(i);
  }
  EXPECT_EQ(decoded, (std::vector<char32_t>{U'a', 0xE9, 0x2014, 0x1F600, 0x10FFFF}));
  EXPECT_EQ(ends, (std::vector<std::size_t>{1, 3, 6, 10, 14}));
}

}  // namespace
