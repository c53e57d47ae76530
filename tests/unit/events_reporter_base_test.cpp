// The defaults of ReporterBase: a format that overrides nothing but the
// merged-documentation-test line accepts every event, writes nothing and
// gives the verdict of the tally.
#include <gtest/gtest.h>

#include <type_traits>

#include "runner/events/reporter_base.hpp"

namespace runner {
namespace {

// The merged-documentation-test line has no default: a format must say how
// it shows it.
static_assert(std::is_abstract_v<ReporterBase>);

class OnlyMergedDoctestTimes final : public ReporterBase {
 public:
  IoResult on_merged_doctest_times(double total_seconds, double compile_seconds) override {
    seen_total = total_seconds;
    seen_compile = compile_seconds;
    return {};
  }
  double seen_total = 0;
  double seen_compile = 0;
};

TEST(ReporterBase, EveryDefaultEventSucceeds) {
  OnlyMergedDoctestTimes reporter;
  Reporter& as_reporter = reporter;
  TestCase test;
  test.name.text = "a::b";
  const RunTally tally;
  EXPECT_TRUE(as_reporter.on_discovery_start());
  EXPECT_TRUE(as_reporter.on_test_discovered(test, "test"));
  EXPECT_TRUE(as_reporter.on_discovery_finish(1, 0, 0));
  EXPECT_TRUE(as_reporter.on_run_start(1, 7u));
  EXPECT_TRUE(as_reporter.on_test_start(test));
  EXPECT_TRUE(as_reporter.on_timeout(test));
  EXPECT_TRUE(
      as_reporter.on_result(TestCompletion{0, &test, outcome::Failed{}, Duration(5), "out", {}}, tally));
  ASSERT_TRUE(as_reporter.on_merged_doctest_times(2.5, 1.5));
  EXPECT_EQ(reporter.seen_total, 2.5);
  EXPECT_EQ(reporter.seen_compile, 1.5);
}

TEST(ReporterBase, DefaultVerdictIsSuccessOnlyWithoutFailures) {
  struct Case {
    std::size_t passed, failed, ignored;
    bool verdict;
  };
  const Case cases[] = {{0, 0, 0, true}, {3, 0, 2, true}, {3, 1, 0, false}, {0, 2, 0, false}};
  for (const Case& c : cases) {
    OnlyMergedDoctestTimes reporter;
    RunTally tally;
    tally.passed = c.passed;
    tally.failed = c.failed;
    tally.ignored = c.ignored;
    tally.total = c.passed + c.failed + c.ignored;
    const auto verdict = reporter.on_run_finish(tally);
    ASSERT_TRUE(verdict);
    EXPECT_EQ(*verdict, c.verdict) << "passed " << c.passed << ", failed " << c.failed;
  }
}

}  // namespace
}  // namespace runner
