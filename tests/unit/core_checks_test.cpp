// The typed checks: which comparisons hold (integers of mixed signedness by
// value, text by content), how each value is shown in the report (text
// quoted and escaped, invalid UTF-8 as bytes, user types through operator<<
// or runner::Printer), closeness with NaN and infinities, the exception a
// callable throws, and the caller's location in every report.
#include "runner/core/checks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"

namespace {

// Runs the runner's typed checks and compares the exact panic message, or its absence, with what
// each case expects. Most tests hand a table of CheckCase rows to expect_cases, which runs each
// through run_check; that diverts the thread's output into a buffer and turns a runner::Panic into
// a CheckRun. The expected texts mostly come from two_values, so the message layout is written
// down in one place. The small types at the top cover the ways a value can be shown: operator<<, a
// runner::Printer specialisation, both, or neither. The last test reads this source file again to
// work out the column each report must name.
struct Celsius {
  int degrees;
  friend bool operator==(Celsius, Celsius) = default;
  friend std::ostream& operator<<(std::ostream& out, Celsius c) { return out << c.degrees << " °C"; }
};

// Has no operator<<, so it is showable only through its Printer. The defaulted <=> also supplies
// == and compares x first, then y.
struct GridPoint {
  int x;
  int y;
  friend auto operator<=>(const GridPoint&, const GridPoint&) = default;
};

// Shown through its operator<< nowhere: the Printer specialisation wins.
struct Label {
  std::string text;
  friend bool operator==(const Label&, const Label&) = default;
  // Should this overload ever be chosen, its fixed text would appear in the message and fail the
  // comparison.
  friend std::ostream& operator<<(std::ostream& out, const Label&) { return out << "operator<< was used"; }
};

// Can be compared but not shown, which makes it the negative case for the Showable concept below.
struct Unprintable {
  friend bool operator==(Unprintable, Unprintable) = default;
};

}  // namespace

// A specialisation of runner::Printer cannot be declared inside the unnamed namespace, so that
// namespace is closed here and reopened afterwards. Both specialisations must come before the
// first use of Showable or a check on these types.
template <>
struct runner::Printer<GridPoint> {
  static void print(std::ostream& out, const GridPoint& p) { out << '(' << p.x << ", " << p.y << ')'; }
};

template <>
struct runner::Printer<Label> {
  static void print(std::ostream& out, const Label& label) {
    // Goes through show_value so that the inner text gets the usual quotes and escapes: a"b comes
    // out as Label{"a\"b"}.
    out << "Label{" << runner::show_value(label.text) << '}';
  }
};

namespace {

static_assert(runner::Showable<int> && runner::Showable<std::string> && runner::Showable<const char*>);
static_assert(runner::Showable<Celsius> && runner::Showable<GridPoint> && runner::Showable<Label>);
// Checked at compile time: if Showable accepted every type, this file would no longer build.
static_assert(!runner::Showable<Unprintable>);

// Serves both as the path under SOURCE_ROOT to open and as the path a report must print, so the
// two have to stay the same.
constexpr const char* CHECKS_TEST_FILE = "tests/unit/core_checks_test.cpp";

struct CheckRun {
  std::optional<std::string> message;  // of the panic, if the check failed
  std::string report;                  // what the failure wrote
};

// Runs one check on the calling thread and returns its outcome as data, so that a failing check
// does not end the test around it. Only runner::Panic is turned into a message.
CheckRun run_check(const std::function<void()>& check) {
  runner::CaptureBuffer buffer;
  // The previous capture is kept because this thread may already have one, and the code around the
  // check must get it back.
  runner::CaptureBuffer* const previous = runner::set_thread_capture(&buffer);
  CheckRun run;
  try {
    check();
  } catch (const runner::Panic& panic) {
    run.message = panic.message();
  }
  // The thread's capture points at the local buffer, so it has to be replaced before the buffer
  // goes out of scope.
  runner::set_thread_capture(previous);
  run.report = buffer.contents();
  return run;
}

struct CheckCase {
  std::string label;
  std::function<void()> check;
  std::optional<std::string> failure;  // the panic message; none when the check holds
};

// For a check that should hold, it also requires that nothing was written. For a failing one only
// the message is compared; the report's location has its own test at the end.
void expect_cases(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.label);
    const CheckRun run = run_check(c.check);
    // Both sides are optional, so a check that fails unexpectedly and one that holds unexpectedly
    // are both caught here.
    EXPECT_EQ(run.message, c.failure);
    if (!c.failure) {
      EXPECT_EQ(run.report, "");
    }
  }
}

// Builds the message of a failed comparison. The relation "left == right" with -1, 1 and the text
// pid gives "assertion `left == right` failed: pid", then "  left: -1" and " right: 1" on lines of
// their own; the extra blank before left lines up the colons. An empty text adds no colon.
std::string two_values(std::string_view relation, std::string_view left, std::string_view right,
                       std::string_view text = {}) {
  std::string message = "assertion `" + std::string(relation) + "` failed";
  if (!text.empty()) message += ": " + std::string(text);
  return message + "\n  left: " + std::string(left) + "\n right: " + std::string(right);
}

TEST(TypedChecks, IntegersCompareByValueWhateverTheirSignedness) {
  constexpr std::uint32_t max32 = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();
  // With the built-in ==, -1 would convert to 4294967295 and equal max32; the checks must tell
  // them apart and show both as written. The 200 and -56 pair has the same bits in one byte (200 -
  // 256 = -56), so it shows that each side is printed by its own type.
  expect_cases({
      // A silent conversion would turn -1 into the largest unsigned value.
      {"-1 == 1u", [] { runner::assert_eq(-1, 1u); }, two_values("left == right", "-1", "1")},
      {"-1 != max32", [=] { runner::assert_ne(-1, max32); }, std::nullopt},
      {"-1 < 1u", [] { runner::assert_lt(-1, 1u); }, std::nullopt},
      {"-1 > 1u", [] { runner::assert_gt(-1, 1u); }, two_values("left > right", "-1", "1")},
      {"-5 <= uint8 0", [] { runner::assert_le(std::int64_t{-5}, std::uint8_t{0}); }, std::nullopt},
      {"max64 >= -1", [=] { runner::assert_ge(max64, std::int64_t{-1}); }, std::nullopt},
      {"-1 >= 0ull", [] { runner::assert_ge(-1LL, 0ULL); }, two_values("left >= right", "-1", "0")},
      {"max32 == -1", [=] { runner::assert_eq(max32, -1, "pid"); },
       two_values("left == right", "4294967295", "-1", "pid")},
      {"small integer types show as numbers",
       [] { runner::assert_eq(static_cast<unsigned char>(200), static_cast<signed char>(-56)); },
       two_values("left == right", "200", "-56")},
      {"bool", [] { runner::assert_eq(true, false); }, two_values("left == right", "true", "false")},
      {"wide characters show as numbers", [] { runner::assert_eq(u'a', u8'b'); },
       two_values("left == right", "97", "98")},
      {"equal pids", [] { runner::assert_ne(std::uint32_t{7}, std::uint32_t{7}, "x"); },
       "assertion `left != right` failed: x\n  left: 7\n right: 7"},
      {"every relation that holds",
       [] {
         runner::assert_eq(3, 3L);
         runner::assert_ne(3, 4u);
         runner::assert_lt(3, 4);
         // Equal operands of different signedness test the inclusive edge of <=, as the last line
         // does for >=.
         runner::assert_le(4u, 4);
         runner::assert_gt(5, 4);
         runner::assert_ge(4, 4ULL);
       },
       std::nullopt},
      {"an empty text adds nothing", [] { runner::assert_lt(2, 1, ""); },
       two_values("left < right", "2", "1")},
  });
}

TEST(TypedChecks, TextComparesByContentAndShowsQuotedAndEscaped) {
  // Its c_str() is a different address from the literal "abc", so the pointer case holds only if
  // the characters are compared.
  const std::string abc = "abc";
  // The bytes c3 a9 form a complete é and are kept, while e2 82 is the start of a three-byte
  // sequence with its end missing, so each byte is shown as an escape. The string with a NUL
  // passes its length, since construction from the bare literal would stop after the a. In a
  // character the single quote is escaped and the double quote is not; in a string the double
  // quote is.
  expect_cases({
      {"quotes and backslashes", [] { runner::assert_eq(std::string("a\"b\\"), "a\"c"); },
       two_values("left == right", R"("a\"b\\")", R"("a\"c")")},
      {"named escapes and NUL", [] { runner::assert_eq(std::string_view("\n\r\t"), std::string("a\0b", 3)); },
       two_values("left == right", R"("\n\r\t")", R"("a\0b")")},
      {"invalid UTF-8 bytes, valid text kept",
       [] { runner::assert_eq(std::string("\xff\xfe ok \xc3\xa9 \xe2\x82"), std::string("\xc3")); },
       two_values("left == right", R"("\xff\xfe ok é \xe2\x82")", R"("\xc3")")},
      {"controls and invisible code points",
       [] { runner::assert_eq(std::string("\x1b[0m"), std::string("a\u200Bb\u2028")); },
       two_values("left == right", R"("\u{1b}[0m")", R"("a\u{200b}b\u{2028}")")},
      {"pointer and array by content", [&] { runner::assert_eq(abc.c_str(), "abc"); }, std::nullopt},
      {"null pointer has no text", [] { runner::assert_eq(static_cast<const char*>(nullptr), "x"); },
       two_values("left == right", "nullptr", R"("x")")},
      {"ordering", [] { runner::assert_lt(std::string("abc"), "abd"); }, std::nullopt},
      {"ordering fails", [] { runner::assert_ge(std::string_view("ab"), "abc", "prefix"); },
       two_values("left >= right", R"("ab")", R"("abc")", "prefix")},
      {"characters", [] { runner::assert_eq('a', 'b'); }, two_values("left == right", "'a'", "'b'")},
      {"escaped characters", [] { runner::assert_eq('\'', '\n'); },
       two_values("left == right", R"('\'')", R"('\n')")},
      {"byte above 0x7f and a double quote", [] { runner::assert_eq('\xe9', '"'); },
       two_values("left == right", R"('\xe9')", R"('"')")},
  });
}

TEST(TypedChecks, FloatingPointValuesShowTheirShortestExactForm) {
  // The shown form is the shortest that identifies the value in its own type. 0.1f and 0.1
  // therefore both read 0.1 although they differ once the float is widened, so a failure can show
  // two identical texts.
  expect_cases({
      {"0.1 + 0.2", [] { runner::assert_eq(0.1 + 0.2, 0.3); },
       two_values("left == right", "0.30000000000000004", "0.3")},
      {"long double", [] { runner::assert_gt(0.5L, 1.0L); }, two_values("left > right", "0.5", "1")},
      {"float against double", [] { runner::assert_eq(0.1f, 0.1); },
       two_values("left == right", "0.1", "0.1")},
      {"NaN equals nothing", [] { runner::assert_eq(std::numeric_limits<double>::quiet_NaN(), 1.0); },
       two_values("left == right", "nan", "1")},
  });
}

TEST(TypedChecks, UserTypesShowThroughOperatorOrPrinter) {
  expect_cases({
      {"operator<<", [] { runner::assert_eq(Celsius{21}, Celsius{22}); },
       two_values("left == right", "21 °C", "22 °C")},
      {"Printer",
       [] {
         // x is 1 on both sides, so y decides, and 2 < 1 is false.
         runner::assert_lt(GridPoint{1, 2}, GridPoint{1, 1});
       },
       two_values("left < right", "(1, 2)", "(1, 1)")},
      {"Printer wins over operator<<", [] { runner::assert_ne(Label{"a\"b"}, Label{"a\"b"}); },
       two_values("left != right", R"(Label{"a\"b"})", R"(Label{"a\"b"})")},
      {"holding",
       [] {
         // x decides at once with 2 against 1, so the smaller y on the left does not matter.
         runner::assert_ge(GridPoint{2, 0}, GridPoint{1, 9});
       },
       std::nullopt},
  });
}

TEST(TypedChecks, NearHandlesNanInfinitiesAndTolerance) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double big = std::numeric_limits<double>::max();
  struct Case {
    double left, right, tolerance;
    bool near;
  };
  // A plain |left - right| <= tolerance would get several rows wrong. Two equal infinities
  // subtract to NaN, yet count as near even at tolerance 0. An infinity against anything else
  // differs by infinity, which an infinite tolerance would accept, yet is not near. The finite
  // pair big and -big overflows to infinity, so it is near within inf but not within big. NaN is
  // near nothing, not even itself.
  const Case cases[] = {
      {1.0, 1.05, 0.1, true},  {1.0, 1.2, 0.1, false},  {0.1 + 0.2, 0.3, 1e-15, true},
      {2.5, 2.5, 0, true},     {nan, nan, inf, false},  {nan, 1.0, inf, false},
      {1.0, nan, inf, false},  {inf, inf, 0, true},     {-inf, -inf, 0, true},
      {inf, -inf, inf, false}, {inf, big, inf, false},  {-big, -inf, inf, false},
      {big, -big, inf, true},  {big, -big, big, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " ~ " << c.right << " within " << c.tolerance);
    const CheckRun run = run_check([&] { runner::assert_near(c.left, c.right, c.tolerance); });
    if (c.near) {
      EXPECT_EQ(run.message, std::nullopt);
    } else {
      // Uses show_value for the numbers, so this table tests the verdict and the layout; the
      // literal texts below fix how the numbers are written.
      EXPECT_EQ(run.message, two_values("|left - right| <= " + runner::show_value(c.tolerance),
                                        runner::show_value(c.left), runner::show_value(c.right)));
    }
  }
  // The limit is inclusive: 3.0 and 4 differ by exactly the tolerance 1 and pass. The float and
  // double pair differs by about 1.49e-9, just over 1e-9. A negative or NaN tolerance fails with
  // its own message even though the two values are equal, so a bad tolerance is not mistaken for a
  // bad result.
  expect_cases({
      {"report", [] { runner::assert_near(1.0, 1.25, 0.125, "gain"); },
       two_values("|left - right| <= 0.125", "1", "1.25", "gain")},
      // 0.1f is 0.100000001490116...: the values keep their own types.
      {"float and double", [] { runner::assert_near(0.1f, 0.1, 1e-9); },
       two_values("|left - right| <= 1e-09", "0.1", "0.1")},
      {"integer tolerance", [] { runner::assert_near(3.0, 4, 1); }, std::nullopt},
      {"negative tolerance", [] { runner::assert_near(1.0, 1.0, -0.5); },
       "runner::assert_near: the tolerance must be a number, zero or more; got -0.5"},
      {"NaN tolerance", [=] { runner::assert_near(1.0, 1.0, nan); },
       "runner::assert_near: the tolerance must be a number, zero or more; got nan"},
  });
}

TEST(TypedChecks, ThrowsNamesWhatTheCallableThrew) {
  // A derived type satisfies the check, as out_of_range is a logic_error. For an exception the
  // message adds its text, quoted and escaped; a thrown int has none, so only its type is named. A
  // panic of the wrong type is reported like another exception, with its own message.
  expect_cases({
      {"the type", [] { runner::assert_throws<std::out_of_range>([] { throw std::out_of_range("i"); }); },
       std::nullopt},
      {"a derived type",
       [] { runner::assert_throws<std::logic_error>([] { throw std::out_of_range("i"); }); }, std::nullopt},
      {"nothing", [] { runner::assert_throws<std::out_of_range>([] {}); },
       "assertion `throws std::out_of_range` failed\n  threw: nothing"},
      {"another exception",
       [] { runner::assert_throws<std::out_of_range>([] { throw std::runtime_error("bo\"om"); }, "parse"); },
       "assertion `throws std::out_of_range` failed: parse\n  threw: std::runtime_error with \"bo\\\"om\""},
      {"a non-exception", [] { runner::assert_throws<std::exception>([] { throw 42; }); },
       "assertion `throws std::exception` failed\n  threw: int"},
      {"a panic instead", [] { runner::assert_throws<std::out_of_range>([] { runner::panic("inner"); }); },
       "assertion `throws std::out_of_range` failed\n  threw: runner::Panic with \"inner\""},
  });
}

// A panic the callable raises has written its report before assert_throws
// catches it: the check holds, and the report stays in the test's output.
TEST(TypedChecks, ExpectedPanicHoldsAndKeepsItsOwnReport) {
  const CheckRun run =
      run_check([] { runner::assert_throws<runner::Panic>([] { runner::panic("expected inside"); }); });
  // assert_throws has caught the inner panic, so none reaches run_check.
  EXPECT_EQ(run.message, std::nullopt);
  // The leading colon and line break are the end of the location line, so the panic's text must
  // stand on a line of its own.
  EXPECT_THAT(run.report, testing::HasSubstr(":\nexpected inside\n"));
}

// GCC places a call's column at its opening parenthesis: the column just
// after `callee` on the given line of this file.
std::size_t column_after_callee(int line, const std::string& callee) {
  std::ifstream source(std::string(SOURCE_ROOT) + "/" + CHECKS_TEST_FILE);
  std::string text;
  // Reads exactly as many lines as the number given, leaving the wanted one in text.
  for (int n = 0; n < line && std::getline(source, text); ++n) {
  }
  const std::size_t at = text.find(callee + "(");
  // The offset counts from zero and columns from one, hence the + 1: a 17-character callee at
  // offset 9 has its parenthesis in column 27. A real result is at least 1, which leaves 0 free to
  // mean not found.
  return at == std::string::npos ? 0 : at + callee.size() + 1;
}

// The report is written at the line and column of the check's call.
TEST(TypedChecks, ReportsAreAtTheCallersLocation) {
  struct Case {
    std::string label;
    std::function<void(int& line)> check;  // records the line it fails on
    // Must match the source text right up to the parenthesis, template arguments included, because
    // it is searched for literally.
    std::string callee;
  };
  const std::vector<Case> cases = {
      {"assert_eq",
       [](int& l) {
         // The + 1 is right only while the call stands on the very next line; anything put between
         // them makes the expected location wrong.
         l = __LINE__ + 1;  // the call below
         runner::assert_eq(1, 2);
       },
       "runner::assert_eq"},
      {"assert_ge",
       [](int& l) {
         l = __LINE__ + 1;  // the call below
         runner::assert_ge(std::string("a"), "b", "text");
       },
       "runner::assert_ge"},
      {"assert_near",
       [](int& l) {
         l = __LINE__ + 1;  // the call below
         runner::assert_near(1.0, 2.0, 0.5);
       },
       "runner::assert_near"},
      {"assert_near tolerance",
       [](int& l) {
         l = __LINE__ + 1;  // the call below
         // A rejected tolerance must also be reported at the caller's line, not inside the check.
         runner::assert_near(1.0, 2.0, -0.5);
       },
       "runner::assert_near"},
      {"assert_throws",
       [](int& l) {
         l = __LINE__ + 1;  // the call below
         runner::assert_throws<std::out_of_range>([] {});
       },
       "runner::assert_throws<std::out_of_range>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int line = 0;
    // The check stores its line before it panics, so the value is already set when run_check
    // returns.
    const CheckRun run = run_check([&] { c.check(line); });
    // The message is dereferenced below, so a check that wrongly holds must end the test here.
    ASSERT_TRUE(run.message);
    const std::size_t column = column_after_callee(line, c.callee);
    // Separates a callee missing from the source line from a report with a wrong column.
    ASSERT_NE(column, 0u);
    EXPECT_THAT(run.report, testing::HasSubstr(std::string(" panicked at ") + CHECKS_TEST_FILE + ":" +
                                               std::to_string(line) + ":" + std::to_string(column) + ":\n" +
                                               *run.message + "\n"));
  }
}

}  // namespace
