/*
 * Converts between UTF-8 and UTF-16 one code point at a time, decoding from one form and appending
 * in the other. The plain conversions accept any input. The checked forms test the whole text
 * first and then call the plain ones, so a successful result holds no replacement made here and no
 * lone surrogate.
 */
#include "platform/utf16.hpp"

#include <cstdint>

#include "platform/utf8.hpp"

namespace platform {
namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) {
  const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  // Twenty bits remain, ten for each unit: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  while (i < text.size()) {
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t extra = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length; anything below it is an overlong form, such
    // as E0 80 80 for zero.
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07, minimum = 0x10000;
    } else {
      out.push_back(REPLACEMENT);
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= extra && i + k < text.size() && is_continuation(byte(i + k)); ++k) {
      cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (k <= extra || cp < minimum || cp > 0x10FFFF) {
      // One replacement for the lead byte and the continuation bytes read.
      out.push_back(REPLACEMENT);
      // k counts the lead byte and the continuation bytes read, so the byte that broke the
      // sequence is decoded afresh: E2 82 41 gives one U+FFFD and then "A".
      i += k;
      continue;
    }
    // A surrogate here is the three-byte form utf16_to_utf8 writes for a
    // lone one: it goes back as it came.
    append_utf16(out, cp);
    i += extra + 1;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The bound is tested before the next unit is read, so a high surrogate at the very end counts
    // as lone.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      append_utf8(out, cp);
      ++i;
      continue;
    }
    // A lone surrogate takes the three-byte branch like any other value of its size: 0xD800
    // becomes ED A0 80.
    append_utf8(out, unit);
  }
  return out;
}

Result<std::u16string> utf8_to_utf16_checked(std::string_view text) {
  // is_valid_utf8 refuses the three-byte form of a surrogate.
  if (!is_valid_utf8(text)) return std::unexpected(Error(ErrorKind::invalid_data, "text is not valid UTF-8"));
  return utf8_to_utf16(text);
}

Result<std::string> utf16_to_utf8_checked(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    // Reached by a high surrogate without a low one after it, or by a low one that no high one
    // precedes.
    return std::unexpected(Error(ErrorKind::invalid_data, "text is not valid UTF-16"));
  }
  return utf16_to_utf8(text);
}

}  // namespace platform
