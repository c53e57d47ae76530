#include "runner/report/xml_writer.hpp"

#include <cstddef>
#include <vector>

#include "platform/utf8.hpp"

namespace runner {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// U+FFFE (EF BF BE) and U+FFFF (EF BF BF) are valid UTF-8 but not XML 1.0
// characters; `i` must start a UTF-8 sequence of valid text.
bool is_non_character_at(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == '\xEF' && text[i + 1] == '\xBF' &&
         (text[i + 2] == '\xBE' || text[i + 2] == '\xBF');
}

// Valid UTF-8 with every character XML 1.0 forbids replaced by U+FFFD; tab,
// line feed and carriage return are kept.
std::string xml_safe_text(std::string_view bytes) {
  const std::string text = platform::utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      out += REPLACEMENT;
    } else if (is_non_character_at(text, i)) {
      out += REPLACEMENT;
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every occurrence of `from`, left to right without overlap.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos;
       hit = text.find(from, start)) {
    out.append(text.substr(start, hit - start));
    out.append(to);
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t hit = text.find(separator); hit != std::string_view::npos;
       hit = text.find(separator, start)) {
    pieces.push_back(text.substr(start, hit - start));
    start = hit + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view BLANKS = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

}  // namespace

std::string xml_attribute_escape(std::string_view text) {
  const std::string safe = xml_safe_text(text);
  std::string out;
  out.reserve(safe.size());
  for (const char c : safe) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      case '\t': out += "&#x9;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string cdata_wrap(std::string_view bytes) {
  std::string text = xml_safe_text(bytes);
  text = replace_all(text, "]]>", "]]]]><![CDATA[>");
  text = replace_all(text, "<?", "<]]><![CDATA[?");
  text = replace_all(text, "\n", "]]>&#xA;<![CDATA[");
  text = replace_all(text, "<![CDATA[]]>", "");
  return "<![CDATA[" + text + "]]>";
}

JunitNames junit_class_and_name(const TestCase& test) {
  const std::string& full = test.name.text;
  switch (test.origin) {
    case TestOrigin::unit: {
      const std::vector<std::string_view> pieces = split(full, "::");
      if (pieces.size() == 1) return {std::string(UNIT_TOP_LEVEL_CLASS), full};
      const std::size_t class_end = full.size() - pieces.back().size() - 2;
      return {full.substr(0, class_end), std::string(pieces.back())};
    }
    case TestOrigin::integration:
      return {"integration", full};
    case TestOrigin::doctest: {
      const std::vector<std::string_view> pieces = split(full, " - ");
      if (pieces.size() != 2) return {std::string(DOCTEST_FALLBACK_CLASS), full};
      return {std::string(trim(pieces[0])), std::string(trim(pieces[1]))};
    }
    case TestOrigin::unknown:
      break;
  }
  return {"unknown", full};
}

}  // namespace runner
