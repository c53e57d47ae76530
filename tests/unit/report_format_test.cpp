// Durations, thousands groups, benchmark summary and the test-name prefix
// shared by the console reports.
#include "runner/report/format.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "report_support.hpp"

namespace runner {
namespace {

using namespace std::chrono_literals;
using report_test::make_test;

struct DurationCase {
  Duration time;
  const char* test_time;
  const char* run_time;
};

TEST(ReportFormat, DurationsRoundToThreeAndTwoDecimals) {
  // Rounding is to the nearest at each precision and carries into the seconds: 12.3456s gives
  // 12.346 and 12.35, and 1999999999ns gives 2.000 rather than 1.999.
  const DurationCase cases[] = {
      {0ns, "0.000s", "0.00s"},          {500ms, "0.500s", "0.50s"},
      {1500ms, "1.500s", "1.50s"},       {12345600us, "12.346s", "12.35s"},
      {1999999999ns, "2.000s", "2.00s"}, {1234567ns, "0.001s", "0.00s"},
      {40120ms, "40.120s", "40.12s"},    {3600s + 4ms, "3600.004s", "3600.00s"},
  };
  for (const DurationCase& c : cases) {
    EXPECT_EQ(format_test_time(c.time), c.test_time) << c.time.count() << "ns";
    EXPECT_EQ(format_run_time(c.time), c.run_time) << c.time.count() << "ns";
  }
}

TEST(ReportFormat, SecondsAddWholeSecondsAndNanoseconds) {
  EXPECT_EQ(duration_seconds(1500ms), 1.5);
  EXPECT_EQ(duration_seconds(100ns), 1e-7);
  EXPECT_EQ(duration_seconds(120ms), 0.12);
  EXPECT_EQ(duration_seconds(3s), 3.0);
}

TEST(ReportFormat, ThousandsGroups) {
  // Grouping ends at the billions: whatever lies above stays in the leading group, so 2e12 starts
  // with the four digits "2000".
  const std::pair<double, const char*> cases[] = {
      {0, "0.00"},
      {0.25, "0.25"},
      {5.25, "5.25"},
      {999.99, "999.99"},
      {1000, "1,000.00"},
      {1005.25, "1,005.25"},
      {1050.5, "1,050.50"},
      {1234567.5, "1,234,567.50"},
      {1000000, "1,000,000.00"},
      {1000000000, "1,000,000,000.00"},
      {12345678901.5, "12,345,678,901.50"},
      {2e12, "2000,000,000,000.00"},
      // Groups of zero after the first are zero-filled, not left out.
      {1000000005.25, "1,000,000,005.25"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(thousands_separated(value), text) << value;
}

TEST(ReportFormat, ThousandsOfValuesWithoutGroupsStayReadable) {
  // A negative value keeps its sign and two decimals, while infinity is printed as a bare word
  // without decimals.
  EXPECT_EQ(thousands_separated(-3.5), "-3.50");
  EXPECT_EQ(thousands_separated(std::numeric_limits<double>::infinity()), "inf");
}

TEST(ReportFormat, BenchSummaryRightAlignsMedianAndAddsThroughput) {
  outcome::Benchmarked bench;
  bench.summary.median = 1005.25;
  bench.summary.min = 1000;
  bench.summary.max = 2003.5;
  // The median is padded on the left to 14 characters, here six blanks before "1,005.25". The
  // deviation is the maximum less the minimum: 2003.5 - 1000 = 1,003.50.
  EXPECT_EQ(bench_summary_text(bench), "      1,005.25 ns/iter (+/- 1,003.50)");
  bench.mb_per_second = 120;
  EXPECT_EQ(bench_summary_text(bench), "      1,005.25 ns/iter (+/- 1,003.50) = 120 MB/s");
  bench.summary.median = 12345678901.5;
  bench.summary.min = bench.summary.max = 7;
  // A throughput of zero leaves out the MB/s part. The median now takes 17 characters, more than
  // the padded width, and must be printed whole.
  bench.mb_per_second = 0;
  EXPECT_EQ(bench_summary_text(bench), "12,345,678,901.50 ns/iter (+/- 0.00)");
}

TEST(ReportFormat, NamePrefixWithModeAndPadding) {
  struct Case {
    const char* label;
    TestCase test;
    std::size_t width;
    const char* prefix;
  };
  TestCase plain = make_test("a");
  TestCase panics = make_test("a");
  panics.panic_expectation = PanicExpectation::yes();
  TestCase panics_with_text = make_test("a");
  panics_with_text.panic_expectation = PanicExpectation::yes_with_message("boom");
  // Copied from the case that expects a panic, so the only difference is the ignore flag, which
  // must suppress the "should panic" mode.
  TestCase ignored_panics = panics;
  ignored_panics.ignore = true;
  TestCase compile_fail = make_test("a");
  compile_fail.compile_fail = true;
  // Both flags are set so that the case shows which one is looked at first; with compile_only
  // alone the mode reads "compile".
  compile_fail.compile_only = true;
  TestCase compile_only = make_test("a");
  compile_only.compile_only = true;
  TestCase padded = make_test("ab");
  padded.name.alignment = NameAlignment::pad_on_right;
  TestCase long_padded = make_test("abcdefgh");
  long_padded.name.alignment = NameAlignment::pad_on_right;

  // The width matters only to names aligned with pad_on_right: "ab" at width 5 gets three blanks
  // before the " ... ", and a name of eight characters is not cut.
  const Case cases[] = {
      {"plain", plain, 0, "test a ... "},
      {"plain names ignore the width", plain, 8, "test a ... "},
      {"should panic", panics, 0, "test a - should panic ... "},
      {"should panic with text", panics_with_text, 0, "test a - should panic ... "},
      {"ignored has no mode", ignored_panics, 0, "test a ... "},
      {"compile fail wins over compile", compile_fail, 0, "test a - compile fail ... "},
      {"compile", compile_only, 0, "test a - compile ... "},
      {"pad on right", padded, 5, "test ab    ... "},
      {"longer than the width", long_padded, 5, "test abcdefgh ... "},
  };
  for (const Case& c : cases) EXPECT_EQ(test_name_prefix(c.test, c.width), c.prefix) << c.label;
}

TEST(ReportFormat, CountPhraseIsSingularOnlyForOne) {
  // Zero takes the plural too; the phrase is formed by adding an "s" to the noun.
  EXPECT_EQ(count_phrase(0, "test"), "0 tests");
  EXPECT_EQ(count_phrase(1, "test"), "1 test");
  EXPECT_EQ(count_phrase(2, "benchmark"), "2 benchmarks");
}

}  // namespace
}  // namespace runner
