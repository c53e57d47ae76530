// The XML writer of the JUnit report: elements opened and ended in scope,
// attribute values escaped so the document stays on one line and
// well-formed, captured output wrapped in CDATA sections; and the class and
// test names derived from a test's origin.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/test_case.hpp"

namespace runner {

// Class name of a unit test whose name has no "::" (no enclosing module).
inline constexpr std::string_view UNIT_TOP_LEVEL_CLASS = "tests";
// Class name of a doctest whose name does not split at " - " into two pieces.
inline constexpr std::string_view DOCTEST_FALLBACK_CLASS = "doctest";

// Invalid UTF-8 repaired, then & < > " ' as entities, line feed, carriage
// return and tab as character references (so attribute normalisation cannot
// turn them into blanks), and characters XML 1.0 does not allow (other
// control characters, U+FFFE, U+FFFF) replaced by U+FFFD.
std::string xml_attribute_escape(std::string_view text);

// Captured output as CDATA sections on one line: invalid UTF-8 and
// characters XML 1.0 does not allow become U+FFFD; "]]>" and "<?" are split
// across sections; each line feed becomes "&#xA;" between sections; empty
// sections between line feeds are dropped.
std::string cdata_wrap(std::string_view bytes);

struct JunitNames {
  std::string class_name;
  std::string name;
};

// The classname and name attributes (unescaped) of a test, by origin.
JunitNames junit_class_and_name(const TestCase& test);

// Builds XML into a buffer that the caller takes piece by piece and writes
// out, so a document can be streamed. Elements nest through ScopedElement;
// an element with nothing inside ends as an empty-element tag. Every
// attribute value and text goes through the escapes above; the writer adds
// no blanks or line breaks of its own.
class XmlWriter {
 public:
  // How the tags of an element end: `>` and `/>`, or ` >` and ` />` (the
  // JUnit document's fixed layout uses both).
  enum class TagEnd { tight, spaced };

  // One open element; ends it when it goes out of scope (or at end()).
  // Move-only, and must end before the writer is destroyed.
  class ScopedElement {
   public:
    ScopedElement(ScopedElement&& other) noexcept;
    ScopedElement& operator=(ScopedElement&&) = delete;
    ScopedElement(const ScopedElement&) = delete;
    ScopedElement& operator=(const ScopedElement&) = delete;
    ~ScopedElement() { end(); }

    // Only while the start tag is still open: nothing written inside yet.
    ScopedElement& attribute(std::string_view name, std::string_view value);
    // Ends the start tag now, so that the element gets an end tag even when
    // nothing is written inside.
    ScopedElement& close_start_tag();
    void end();

   private:
    friend class XmlWriter;
    ScopedElement(XmlWriter* writer, std::size_t depth) noexcept : writer_(writer), depth_(depth) {}
    bool innermost() const noexcept;
    XmlWriter* writer_;
    std::size_t depth_;  // this element's place in the writer's stack, from 1
  };

  void declaration();
  [[nodiscard]] ScopedElement element(std::string_view name, TagEnd end = TagEnd::tight);
  // Captured bytes as CDATA sections (cdata_wrap) inside the innermost element.
  void cdata(std::string_view bytes);
  // Text outside any element, written as given (a final line feed).
  void raw(std::string_view text);
  // The bytes built since the last take.
  std::string take();

 private:
  struct Open {
    std::string name;
    TagEnd end;
    bool start_tag_open;
  };

  void close_start_tag();
  void end_element();

  std::string out_;
  std::vector<Open> open_;
};

}  // namespace runner
