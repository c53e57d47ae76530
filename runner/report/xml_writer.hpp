// The XML text forms of the JUnit report: attribute values that keep the
// document on one line and well-formed, captured output wrapped in CDATA
// sections, and the class and test names derived from a test's origin.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace runner
