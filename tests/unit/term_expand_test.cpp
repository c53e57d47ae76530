// Parameterized-string expansion: results of known strings, and every error.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runner/term/expand.hpp"
#include "term_xterm_setaf.hpp"

namespace runner {
namespace {

// Parameters are listed in order, so the first element is what %p1 pushes; the expected text is
// compared byte for byte.
struct Expansion {
  const char* text;
  std::vector<std::int32_t> parameters;
  std::string expected;
};

using test::XTERM_SETAF;
// An else-if chain: each %e is followed by a new test and its own %t, and a single %; closes them
// all. With 2, the test against 1 pushes 0, so "one" is skipped; the test against 2 holds, "two"
// is printed and the rest is skipped up to %;.
const char* const CHAIN = "%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;";
// Skipping has to keep count of nested conditionals. With a first parameter of 0, the inner %e and
// %; must be passed over to reach the outer %e and print "c"; stopping at the first %e would print
// "b".
const char* const NESTED = "[%?%p1%t%?%p2%ta%eb%;%ec%;]";

// Rows worth knowing before a change: %i adds one to the first two parameters only, so 3, 7, 7
// gives 4;8;7. Division and remainder by zero give 0, and INT_MAX + 1 and INT_MIN / -1 wrap to
// INT_MIN, cases that plain int arithmetic in C++ leaves undefined. A '-' or '+' flag needs a
// leading colon, because %- and %+ alone are the arithmetic operators.
const Expansion EXPANSIONS[] = {
    {XTERM_SETAF, {1}, "\x1b[31m"},
    {XTERM_SETAF, {9}, "\x1b[91m"},
    {XTERM_SETAF, {100}, "\x1b[38;5;100m"},
    {XTERM_SETAF, {200}, "\x1b[38;5;200m"},
    {"\x1b[3%p1%dm", {2}, "\x1b[32m"},
    {"plain text", {}, "plain text"},
    {"100%%", {}, "100%"},
    {"abc%", {}, "abc"},  // an escape cut off by the end expands to nothing
    {"%p1%d", {-5}, "-5"},
    {"%p9%d", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "9"},
    {"%p3%d", {1}, "0"},  // parameters not given are 0
    {"%i%p1%d;%p2%d;%p3%d", {3, 7, 7}, "4;8;7"},
    // arithmetic, bits, comparisons and logic: x is pushed before y
    {"%p1%p2%+%d", {2, 3}, "5"},
    {"%p1%p2%-%d", {2, 3}, "-1"},
    {"%p1%p2%*%d", {-4, 3}, "-12"},
    {"%p1%p2%/%d", {7, 2}, "3"},
    {"%p1%p2%m%d", {7, 3}, "1"},
    {"%p1%p2%/%d", {7, 0}, "0"},
    {"%p1%p2%m%d", {7, 0}, "0"},
    {"%p1%p2%/%d", {INT_MIN, -1}, "-2147483648"},
    {"%p1%p2%+%d", {INT_MAX, 1}, "-2147483648"},
    {"%p1%p2%&%d", {12, 10}, "8"},
    {"%p1%p2%|%d", {12, 10}, "14"},
    {"%p1%p2%^%d", {12, 10}, "6"},
    {"%p1%p2%=%d%p1%p1%=%d", {1, 2}, "01"},
    {"%p1%p2%<%d%p1%p2%>%d", {1, 2}, "10"},
    {"%p1%p2%A%d%p1%p3%A%d", {1, 2, 0}, "10"},
    {"%p1%p2%O%d%p3%p3%O%d", {0, 2, 0}, "10"},
    {"%p1%!%d%p2%!%d", {0, 5}, "10"},
    {"%p1%~%d", {0}, "-1"},
    // constants and variables
    {"%'A'%d", {}, "65"},
    {"%{123}%d", {}, "123"},
    {"%{2147483647}%d", {}, "2147483647"},
    {"%p1%Pa%ga%ga%+%d", {4}, "8"},
    {"%{7}%PZ%gZ%d%gz%d", {}, "70"},
    {"%p1%c%p2%c", {72, 105}, "Hi"},
    // conditionals
    {"%?%p1%tyes%eno%;", {1}, "yes"},
    {"%?%p1%tyes%eno%;", {0}, "no"},
    {"%?%p1%tyes%;!", {0}, "!"},
    {CHAIN, {1}, "one"},
    {CHAIN, {2}, "two"},
    {CHAIN, {3}, "three"},
    {CHAIN, {4}, "other"},
    {NESTED, {1, 1}, "[a]"},
    {NESTED, {1, 0}, "[b]"},
    {NESTED, {0, 1}, "[c]"},
    {"%?%p1%t%'%'%e%%%;", {0}, "%"},  // escapes inside a skipped branch are stepped over
    // printf flags, width and precision
    {"%p1%5d|", {42}, "   42|"},
    {"%p1%:-5d|", {42}, "42   |"},
    {"%p1%05d", {-42}, "-0042"},
    {"%p1%.3d", {7}, "007"},
    {"%p1%3.2d", {5}, " 05"},
    {"%p1%.0d|", {0}, "|"},
    {"%p1%:+d%p2%:+d", {5, -5}, "+5-5"},
    {"%p1% d", {5}, " 5"},
    {"%p1%d", {INT_MIN}, "-2147483648"},
    {"%p1%o %p2%#o %p3%#o", {8, 8, 0}, "10 010 0"},
    {"%p1%x %p2%X %p3%#x %p4%#X %p5%#x", {255, 255, 255, 255, 0}, "ff FF 0xff 0XFF 0"},
    {"%p1%x", {-1}, "ffffffff"},
    {"%p1%:#6x|", {255}, "  0xff|"},
    {"%p1%:-4.2x|", {10}, "0a  |"},
};

TEST(ExpandCapability, KnownResults) {
  for (const Expansion& row : EXPANSIONS) {
    auto result = expand_capability(row.text, row.parameters);
    // The assertion guards the dereference below; a row that expands to the wrong text is reported
    // and the loop goes on.
    ASSERT_TRUE(result.has_value()) << row.text << ": " << result.error();
    EXPECT_EQ(*result, row.expected) << row.text;
  }
}

TEST(ExpandCapability, VariablesStartAtZeroInEveryExpansion) {
  std::vector<std::int32_t> none;
  // The first call stores 5 in A and 6 in a; the second must read both as 0, which shows that
  // neither upper-case nor lower-case variables carry over between calls.
  ASSERT_TRUE(expand_capability("%{5}%PA%{6}%Pa", none).has_value());
  EXPECT_EQ(expand_capability("%gA%d%ga%d", none), "00");
}

struct Failure {
  const char* text;
  std::vector<std::int32_t> parameters;
  const char* error;
};

// In "%p1%+" the parameter that was not given still pushes 0, so it is the second operand that
// finds the stack empty. The constant 2147483648 is one past the largest value the table of known
// results accepts. In "%p1%5-d" the flag comes after the width, which is refused.
const Failure FAILURES[] = {
    {"%d", {}, "stack is empty"},
    {"%p1%+", {}, "stack is empty"},
    {"%t", {}, "stack is empty"},
    {"%Pa", {}, "stack is empty"},
    {"%c", {}, "stack is empty"},
    {"%s", {}, "stack is empty"},
    {"%l", {}, "stack is empty"},
    {"%p1%l", {3}, "a non-str was used with %l"},
    {"%p1%s", {3}, "non-number on stack with %s"},
    {"%p1%:-5s", {3}, "non-number on stack with %s"},
    {"%p1%P1", {}, "bad variable name in %P"},
    {"%g!", {}, "bad variable name in %g"},
    {"%p0", {}, "bad param number"},
    {"%px", {}, "bad param number"},
    {"%'ab'", {}, "malformed character constant"},
    {"%{2147483648}%d", {}, "int constant too large"},
    {"%{99999999999999999999}", {}, "int constant too large"},
    {"%{12a}", {}, "bad int constant"},
    {"%{-1}", {}, "bad int constant"},
    {"%p1%99999d", {1}, "format width overflow"},
    {"%p1%.99999d", {1}, "format precision overflow"},
    {"%p1%:z", {1}, "invalid format specifier"},
    {"%p1%5.5.5d", {1}, "invalid format specifier"},
    {"%p1%5-d", {1}, "invalid format specifier"},
    {"%p1%#c", {1}, "invalid format specifier"},
    {"%y", {}, "unrecognized format option y"},
    {"ok%Q", {}, "unrecognized format option Q"},
};

TEST(ExpandCapability, Errors) {
  for (const Failure& row : FAILURES) {
    auto result = expand_capability(row.text, row.parameters);
    // The result is dereferenced only when the assertion fails, which is when a value exists to
    // print.
    ASSERT_FALSE(result.has_value()) << row.text << " gave " << *result;
    EXPECT_EQ(result.error(), row.error) << row.text;
  }
}

// A crafted description must not make the runner print without bound: a
// result past MAX_EXPANSION_BYTES is an error, whichever operation grows it.
TEST(ExpandCapability, ResultIsBoundedAtFourKiB) {
  // Repeating a piece lets the input be longer than its result: 4097 copies of "%%" are 8194 bytes
  // of text but expand to 4097 characters, so the bound is tested on what is produced.
  const auto times = [](const std::string& piece, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string too_long = "expansion longer than 4096 bytes";
  // The sizes sit on both sides of the bound: a field of 4095 and one "x" make exactly 4096 and
  // pass, while two such fields would make 8190. With precision 4095, the "0x" prefix alone brings
  // the number to 4097 bytes.
  const struct {
    std::string label;
    std::string text;
    std::vector<std::int32_t> parameters;
    std::optional<std::size_t> size;  // nothing: the error above
  } rows[] = {
      {"one widest field", "%p1%4095d", {1}, 4095},
      {"widest field and one byte", "%p1%4095dx", {1}, 4096},
      {"two widest fields", "%p1%4095d%p1%4095d", {1}, std::nullopt},
      {"3,600 widest fields", times("%p1%4095d", 3600), {1}, std::nullopt},
      {"widest precision with prefix", "%p1%#.4095x|", {255}, std::nullopt},
      {"plain bytes at the bound", std::string(4096, 'a'), {}, 4096},
      {"plain bytes past the bound", std::string(4097, 'a'), {}, std::nullopt},
      {"percent signs past the bound", times("%%", 4097), {}, std::nullopt},
      {"characters past the bound", times("%p1%c", 4097), {65}, std::nullopt},
  };
  for (const auto& row : rows) {
    // The label names the row in failure messages, as some of the texts run to thousands of bytes.
    SCOPED_TRACE(row.label);
    auto result = expand_capability(row.text, row.parameters);
    if (row.size) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(result->size(), *row.size);
    } else {
      // Prints only the length, since an unbounded result could flood the test log.
      ASSERT_FALSE(result.has_value()) << result->size() << " bytes";
      EXPECT_EQ(result.error(), too_long);
    }
  }
}

}  // namespace
}  // namespace runner
