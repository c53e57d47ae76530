#include "platform/utf16.hpp"

#include <gtest/gtest.h>

#include "platform/utf8.hpp"

namespace {

TEST(PlatformUtf16, ValidTextRoundTrips) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(platform::utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
  }
}

// A lone surrogate (a Windows name or value that is not text) comes out as
// bytes that are not UTF-8, and goes back in unchanged.
TEST(PlatformUtf16, LoneSurrogatesRoundTripAsInvalidUtf8) {
  const std::u16string cases[] = {
      std::u16string(1, char16_t{0xD800}), std::u16string(u"x") + char16_t{0xDFFF} + u"y",
      std::u16string(1, char16_t{0xDC00}) + char16_t{0xD800},  // reversed pair: two lone ones
      std::u16string(u"a") + char16_t{0xD83D},                 // high surrogate at the end
  };
  for (const auto& text : cases) {
    const std::string bytes = platform::utf16_to_utf8(text);
    EXPECT_FALSE(platform::is_valid_utf8(bytes));
    EXPECT_EQ(platform::utf8_to_utf16(bytes), text);
  }
  EXPECT_EQ(platform::utf16_to_utf8(std::u16string(1, char16_t{0xD800})), "\xED\xA0\x80");
}

TEST(PlatformUtf16, InvalidBytesBecomeReplacementCharacters) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"bad\xFF", u"bad\uFFFD"},
      {"\x80x", u"\uFFFDx"},            // stray continuation byte
      {"\xC3", u"\uFFFD"},              // cut short at the end
      {"\xE2\x82x", u"\uFFFDx"},        // cut short before another character
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong lead bytes are never valid
      {"\xE0\x80\xAF", u"\uFFFD"},      // overlong three-byte form
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(platform::utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
}

// The checked forms give valid text unchanged and refuse, rather than
// replace, whatever the lossy forms would have to change or carry through
// as bytes that are not text.
TEST(PlatformUtf16, CheckedFormsPassTextAndRefuseTheRest) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } valid[] = {
      {"", u""},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : valid) {
    EXPECT_EQ(platform::utf8_to_utf16_checked(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(platform::utf16_to_utf8_checked(c.utf16), c.utf8) << c.utf8;
  }
  const std::string bad_utf8[] = {"bad\xFF", "\xC3", "\xED\xA0\x80" /* a surrogate's three-byte form */};
  for (const auto& text : bad_utf8) {
    const auto converted = platform::utf8_to_utf16_checked(text);
    ASSERT_FALSE(converted) << text;
    EXPECT_EQ(converted.error().kind(), platform::ErrorKind::invalid_data);
  }
  const std::u16string bad_utf16[] = {
      std::u16string(1, char16_t{0xD800}),
      std::u16string(u"x") + char16_t{0xDFFF},
      std::u16string(1, char16_t{0xDC00}) + char16_t{0xD800},
  };
  for (const auto& text : bad_utf16) {
    const auto converted = platform::utf16_to_utf8_checked(text);
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error().kind(), platform::ErrorKind::invalid_data);
  }
}

}  // namespace
