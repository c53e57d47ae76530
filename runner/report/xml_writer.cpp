/*
 * Builds XML in a buffer and derives JUnit names from test names. Attribute values and captured
 * output are first reduced to characters XML allows, then escaped or wrapped. A stack records the
 * open elements, and a start tag stays unfinished until something is written inside or the element
 * ends; that lets attributes follow element() and lets an empty element close as a single tag.
 * ScopedElement handles must end innermost first.
 */
#include "runner/report/xml_writer.hpp"

#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/utf8.hpp"
#include "runner/core/blanks.hpp"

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
  // Repaired first, because is_non_character_at expects valid UTF-8.
  const std::string text = platform::utf8_lossy(bytes);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      out += REPLACEMENT;
    } else if (is_non_character_at(text, i)) {
      out += REPLACEMENT;
      // Skips the other two bytes of the sequence; the loop's own step covers the first.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every occurrence of `from`, left to right without overlap.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty, or the search would never advance. Inserted text is not searched
  // again, so `to` may contain `from`.
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, start)) {
    out.append(text.substr(start, hit - start));
    out.append(to);
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

// Returns at least one piece, so back() is valid on the result. The pieces are views into `text`,
// which must outlive them.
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

}  // namespace

std::string xml_attribute_escape(std::string_view text) {
  const std::string safe = xml_safe_text(text);
  std::string out;
  out.reserve(safe.size());
  // One pass over the input, so the ampersand of an inserted entity is not escaped again.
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
  // Has to come first: the later steps insert "]]>" themselves, and those must stay whole.
  text = replace_all(text, "]]>", "]]]]><![CDATA[>");
  text = replace_all(text, "<?", "<]]><![CDATA[?");
  text = replace_all(text, "\n", "]]>&#xA;<![CDATA[");
  // For "a\n\nb" the section between the two line feeds is empty and is dropped. The outer wrapper
  // is added afterwards, so empty input still gives one section.
  text = replace_all(text, "<![CDATA[]]>", "");
  return "<![CDATA[" + text + "]]>";
}

JunitNames junit_class_and_name(const TestCase& test) {
  const std::string& full = test.name.text;
  switch (test.origin) {
    case TestOrigin::unit: {
      const std::vector<std::string_view> pieces = split(full, "::");
      if (pieces.size() == 1) return {std::string(UNIT_TOP_LEVEL_CLASS), full};
      // The 2 is the length of "::". For "net::tcp::open" this is 14 - 4 - 2 = 8, giving class
      // "net::tcp" and name "open".
      const std::size_t class_end = full.size() - pieces.back().size() - 2;
      return {full.substr(0, class_end), std::string(pieces.back())};
    }
    case TestOrigin::integration: return {"integration", full};
    case TestOrigin::doctest: {
      const std::vector<std::string_view> pieces = split(full, " - ");
      // "a - b" gives class "a" and name "b"; "a - b - c" has three pieces and keeps its full name
      // under the fallback class.
      if (pieces.size() != 2) return {std::string(DOCTEST_FALLBACK_CLASS), full};
      return {std::string(trim_blanks(pieces[0])), std::string(trim_blanks(pieces[1]))};
    }
    case TestOrigin::unknown: break;
  }
  return {"unknown", full};
}

// The source loses its writer, so its destructor ends nothing and the element is ended once.
XmlWriter::ScopedElement::ScopedElement(ScopedElement&& other) noexcept
    : writer_(std::exchange(other.writer_, nullptr)), depth_(other.depth_) {}

bool XmlWriter::ScopedElement::innermost() const noexcept {
  return writer_ != nullptr && writer_->open_.size() == depth_;
}

XmlWriter::ScopedElement& XmlWriter::ScopedElement::attribute(std::string_view name, std::string_view value) {
  assert(innermost() && writer_->open_.back().start_tag_open);
  std::string& out = writer_->out_;
  out += ' ';
  out += name;
  out += "=\"";
  out += xml_attribute_escape(value);
  out += '"';
  return *this;
}

XmlWriter::ScopedElement& XmlWriter::ScopedElement::close_start_tag() {
  assert(innermost());
  writer_->close_start_tag();
  return *this;
}

void XmlWriter::ScopedElement::end() {
  if (!writer_) return;
  assert(innermost());
  // Clearing writer_ makes a later end(), or the destructor, do nothing.
  std::exchange(writer_, nullptr)->end_element();
}

void XmlWriter::declaration() { out_ += R"(<?xml version="1.0" encoding="UTF-8"?>)"; }

XmlWriter::ScopedElement XmlWriter::element(std::string_view name, TagEnd end) {
  // The parent's start tag must be finished before a child begins.
  close_start_tag();
  out_ += '<';
  out_ += name;
  open_.push_back(Open{std::string(name), end, true});
  return ScopedElement(this, open_.size());
}

void XmlWriter::cdata(std::string_view bytes) {
  close_start_tag();
  out_ += cdata_wrap(bytes);
}

void XmlWriter::raw(std::string_view text) {
  assert(open_.empty());
  out_ += text;
}

// The stack is untouched, so an element begun in one piece can be ended in a later one.
std::string XmlWriter::take() { return std::exchange(out_, {}); }

void XmlWriter::close_start_tag() {
  // Does nothing without an unfinished start tag, so callers need not check first.
  if (open_.empty() || !open_.back().start_tag_open) return;
  out_ += open_.back().end == TagEnd::spaced ? " >" : ">";
  open_.back().start_tag_open = false;
}

void XmlWriter::end_element() {
  assert(!open_.empty());
  // This reference points into open_, so the pop must come last.
  const Open& element = open_.back();
  if (element.start_tag_open) {
    out_ += element.end == TagEnd::spaced ? " />" : "/>";
  } else {
    out_ += "</";
    out_ += element.name;
    out_ += '>';
  }
  open_.pop_back();
}

}  // namespace runner
