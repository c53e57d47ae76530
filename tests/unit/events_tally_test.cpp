// How each outcome updates the run tally, and the closing invariant.
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/events/tally.hpp"

namespace runner {
namespace {

// Builds a completion with only its test, outcome and output set. The output defaults to a whole
// line, for the tests that don't look at it.
TestCompletion completion(std::string name, TestOutcome outcome, std::string output = "out\n") {
  // Completions point at their test: these stay where they are.
  static std::deque<TestCase> tests;
  TestCompletion done;
  tests.emplace_back().name.text = std::move(name);
  done.test = &tests.back();
  done.outcome = std::move(outcome);
  done.output = std::move(output);
  return done;
}

// A snapshot of the tally's four counters and five container sizes. Comparing it whole means that
// an outcome which also touches a counter or list it shouldn't fails the test. The expected rows
// below are filled by position, so the order of the fields matters.
struct Counts {
  std::size_t passed, failed, ignored, measured;
  std::size_t successes, failures, ignores, time_failures, metrics;
  friend bool operator==(const Counts&, const Counts&) = default;
};

Counts counts(const RunTally& t) {
  return {t.passed,           t.failed,          t.ignored,        t.measured,
          t.successes.size(), t.failures.size(), t.ignores.size(), t.time_failures.size(),
          t.metrics.size()};
}

// GoogleTest finds this function through the argument's namespace and uses it to print both sides
// of a failed comparison with their field names.
void PrintTo(const Counts& c, std::ostream* os) {
  *os << "passed=" << c.passed << " failed=" << c.failed << " ignored=" << c.ignored
      << " measured=" << c.measured << " successes=" << c.successes << " failures=" << c.failures
      << " ignores=" << c.ignores << " time_failures=" << c.time_failures << " metrics=" << c.metrics;
}

TEST(RunTallyRecord, EachOutcomeUpdatesItsCounterAndList) {
  BenchSummary summary;
  summary.min = 10;
  summary.max = 90;
  summary.median = 50;
  struct Case {
    std::string label;
    TestOutcome outcome;
    Counts expected;
  };
  // Each row reads as passed, failed, ignored, measured, then the sizes of successes, failures,
  // ignores, time_failures and metrics. A time limit exceeded raises the failed counter but lands
  // in time_failures, so failures stays empty; a benchmark raises measured and adds one metric.
  const std::vector<Case> cases = {
      {"passed", outcome::Passed{}, {1, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"failed", outcome::Failed{}, {0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"failed with message", outcome::FailedWithMessage{"why"}, {0, 1, 0, 0, 0, 1, 0, 0, 0}},
      {"ignored", outcome::Ignored{}, {0, 0, 1, 0, 0, 0, 1, 0, 0}},
      {"benchmarked", outcome::Benchmarked{summary, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"time limit exceeded", outcome::TimeLimitExceeded{}, {0, 1, 0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunTally tally;
    // Needed for the "passed" row, which expects one entry in successes: without shown output the
    // test would be counted but not kept.
    tally.show_output = true;
    tally.record(completion("t", c.outcome));
    EXPECT_EQ(counts(tally), c.expected);
  }
}

// Passing tests are kept only for the successes' output section: a run
// without it counts them and keeps nothing per test.
TEST(RunTallyRecord, PassingTestsAreKeptOnlyWhenOutputIsShown) {
  for (const bool show_output : {false, true}) {
    SCOPED_TRACE(show_output);
    RunTally tally;
    tally.show_output = show_output;
    tally.record(completion("a", outcome::Passed{}, "kept?"));
    // The failed test is the control: it is kept whether or not output is shown.
    tally.record(completion("b", outcome::Failed{}));
    EXPECT_EQ(tally.passed, 1u);
    EXPECT_EQ(tally.successes.size(), show_output ? 1u : 0u);
    EXPECT_EQ(tally.failures.size(), 1u);
  }
}

TEST(RunTallyRecord, ListsKeepTestAndOutputInArrivalOrder) {
  RunTally tally;
  tally.show_output = true;
  // The names arrive out of alphabetical order, so a list sorted by name would fail the checks
  // below.
  tally.record(completion("second", outcome::Passed{}, "b"));
  tally.record(completion("first", outcome::Passed{}, "a"));
  tally.record(completion("late", outcome::TimeLimitExceeded{}, "slow"));
  tally.record(completion("skipped", outcome::Ignored{}, ""));
  ASSERT_EQ(tally.successes.size(), 2u);
  EXPECT_EQ(tally.successes[0].name, "second");
  EXPECT_EQ(tally.successes[0].output, "b");
  EXPECT_EQ(tally.successes[1].name, "first");
  ASSERT_EQ(tally.time_failures.size(), 1u);
  EXPECT_EQ(tally.time_failures[0].output, "slow");
  ASSERT_EQ(tally.ignores.size(), 1u);
  EXPECT_EQ(tally.ignores[0].name, "skipped");
}

TEST(RunTallyRecord, FailureMessageIsAppendedAsNoteWithoutLineFeed) {
  struct Case {
    std::string output;
    std::string expected;
  };
  // The note follows the captured output directly. No line feed is put in between, even after a
  // partial line, and none is added after the message.
  const std::vector<Case> cases = {
      {"partial line", "partial linenote: boom"},
      {"whole line\n", "whole line\nnote: boom"},
      {"", "note: boom"},
  };
  for (const Case& c : cases) {
    RunTally tally;
    tally.record(completion("t", outcome::FailedWithMessage{"boom"}, c.output));
    ASSERT_EQ(tally.failures.size(), 1u);
    EXPECT_EQ(tally.failures[0].output, c.expected);
  }
  // A failure without a message gets no note, and its output is kept unchanged.
  RunTally plain;
  plain.record(completion("t", outcome::Failed{}, "as is"));
  EXPECT_EQ(plain.failures.at(0).output, "as is");
}

TEST(RunTallyRecord, BenchmarkMetricIsMedianAndSpread) {
  BenchSummary summary;
  // The noise is max minus min: 40 - 12.5 = 27.5. The median is taken over as it is, and the
  // metric is stored under the test's name.
  summary.min = 12.5;
  summary.max = 40;
  summary.median = 20;
  RunTally tally;
  tally.record(completion("bench_a", outcome::Benchmarked{summary, 3}));
  ASSERT_EQ(tally.metrics.count("bench_a"), 1u);
  EXPECT_EQ(tally.metrics.at("bench_a").median, 20);
  EXPECT_EQ(tally.metrics.at("bench_a").noise, 27.5);
}

TEST(RunTallyInvariant, CountsMustAddUpToTotal) {
  RunTally tally;
  // The total is set by hand because record() leaves it alone; it changes only the counts that are
  // compared with it.
  tally.total = 4;
  tally.record(completion("a", outcome::Passed{}));
  tally.record(completion("b", outcome::FailedWithMessage{"x"}));
  tally.record(completion("c", outcome::Ignored{}));
  // A run cut short by fail-fast ends here, one short of the total.
  EXPECT_FALSE(tally.invariant_holds());
  // Measured benchmarks count towards the sum too: one passed, one failed, one ignored and one
  // measured make 4.
  tally.record(completion("d", outcome::Benchmarked{}));
  EXPECT_TRUE(tally.invariant_holds());
  // A fifth result makes the sum 5 against a total of 4, so the check asks for equality and also
  // catches too many results.
  tally.record(completion("e", outcome::TimeLimitExceeded{}));
  EXPECT_FALSE(tally.invariant_holds());
}

// Exact figures while few values are kept; past that, buckets keep every
// quantile within 1/64 of the exact one and the extremes exact.
TEST(Distribution, QuantilesExactThenWithinTheirBucket) {
  Distribution few;
  // Added out of order, so the quantiles can't rely on arrival order. The 0.95 quantile is 5 ms, a
  // value that was added; linear interpolation between neighbours would give 4.8 ms.
  for (int ms : {5, 1, 3, 2, 4}) few.add(std::chrono::milliseconds(ms));
  EXPECT_EQ(few.count(), 5u);
  EXPECT_EQ(few.min(), std::chrono::milliseconds(1));
  EXPECT_EQ(few.quantile(0.5), std::chrono::milliseconds(3));
  EXPECT_EQ(few.quantile(0.95), std::chrono::milliseconds(5));
  EXPECT_EQ(few.max(), std::chrono::milliseconds(5));
  // With no values at all, a quantile is zero rather than an error.
  EXPECT_EQ(Distribution{}.quantile(0.5), Duration::zero());

  Distribution many;
  constexpr int COUNT = 100'000;
  // Counts down, so the smallest value arrives last and the minimum must still be updated after
  // the switch to buckets.
  for (int i = COUNT; i >= 1; --i) many.add(std::chrono::microseconds(i));
  EXPECT_EQ(many.min(), std::chrono::microseconds(1));
  EXPECT_EQ(many.max(), std::chrono::microseconds(COUNT));
  for (const double q : {0.5, 0.95}) {
    // The values are 1 to COUNT microseconds, so the exact quantile is q * COUNT microseconds. For
    // q = 0.5 that is 50,000,000 ns, and the allowed error of 1/64 is 781,250 ns.
    const double exact = q * COUNT * 1000;  // ns
    const auto got = static_cast<double>(many.quantile(q).count());
    EXPECT_NEAR(got, exact, exact / 64) << q;
  }
}

}  // namespace
}  // namespace runner
