// TerseReporter: marks, progress suffixes, failure lines and the run's end,
// compared byte for byte.
#include "runner/report/terse_reporter.hpp"

#include <gtest/gtest.h>

#include <string>

#include "report_support.hpp"

namespace runner {
namespace {

using namespace report_test;

Recorded<TerseReporter> terse(bool colour = false, bool multithreaded = true, std::size_t name_width = 0) {
  return Recorded<TerseReporter>::make(colour, name_width, multithreaded);
}

const std::string TERSE_CAPTURED = "panicked at suite/brain_split.cpp:120:5:\nbroker died\n";

const std::string FAILURE_TAIL =
    "\nfailures:\n"
    "\n---- broker_survives_brain_kill_and_respawns_it stdout ----\n" +
    TERSE_CAPTURED +
    "\n"
    "\nfailures:\n"
    "    broker_survives_brain_kill_and_respawns_it\n"
    "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
    "finished in 40.12s\n\n";

RunTally one_failure_tally() {
  RunTally tally;
  tally.total = 2;
  tally.passed = tally.failed = 1;
  tally.successes = {entry(make_test(SEED_TEST))};
  tally.failures = {entry(make_test(BROKER_TEST), TERSE_CAPTURED)};
  tally.exec_time = 40120ms;
  return tally;
}

TEST(TerseReporter, PassingRun) {
  auto r = terse();
  RunTally tally;
  ASSERT_TRUE(r->on_run_start(2, std::nullopt));
  ASSERT_TRUE(r->on_test_start(make_test(SEED_TEST)));
  ASSERT_TRUE(r->on_result(done(make_test(SEED_TEST), outcome::Passed{}, std::nullopt, ""), tally));
  ASSERT_TRUE(r->on_result(done(make_test(BROKER_TEST), outcome::Passed{}, 2s, ""), tally));
  tally.total = tally.passed = 2;
  tally.exec_time = 12340ms;
  const auto finished = r->on_run_finish(tally);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(*finished);
  EXPECT_EQ(r.term->output(),
            "\nrunning 2 tests\n..\n"
            "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
            "finished in 12.34s\n\n");
}

TEST(TerseReporter, FailureAfterAPassWritesTheProgressFirst) {
  auto r = terse();
  const RunTally empty;
  ASSERT_TRUE(r->on_run_start(2, std::nullopt));
  ASSERT_TRUE(r->on_result(done(make_test(SEED_TEST), outcome::Passed{}, std::nullopt, ""), empty));
  ASSERT_TRUE(
      r->on_result(done(make_test(BROKER_TEST), outcome::Failed{}, std::nullopt, TERSE_CAPTURED), empty));
  const auto finished = r->on_run_finish(one_failure_tally());
  ASSERT_TRUE(finished);
  EXPECT_FALSE(*finished);
  EXPECT_EQ(r.term->output(),
            "\nrunning 2 tests\n. 1/2\n"
            "broker_survives_brain_kill_and_respawns_it --- FAILED\n" +
                FAILURE_TAIL);
}

TEST(TerseReporter, FailureFirstLeavesTheMarkAlone) {
  auto r = terse();
  const RunTally empty;
  ASSERT_TRUE(r->on_run_start(2, std::nullopt));
  ASSERT_TRUE(r->on_result(
      done(make_test(BROKER_TEST), outcome::FailedWithMessage{"m"}, std::nullopt, TERSE_CAPTURED), empty));
  ASSERT_TRUE(r->on_result(done(make_test(SEED_TEST), outcome::Passed{}, std::nullopt, ""), empty));
  ASSERT_TRUE(r->on_run_finish(one_failure_tally()));
  EXPECT_EQ(r.term->output(),
            "\nrunning 2 tests\n"
            "broker_survives_brain_kill_and_respawns_it --- FAILED\n." +
                FAILURE_TAIL);
}

TEST(TerseReporter, TwoHundredMarksBreakAfterEvery87) {
  auto r = terse();
  RunTally tally;
  ASSERT_TRUE(r->on_run_start(200, std::nullopt));
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(r->on_result(done(make_test("t"), outcome::Passed{}, std::nullopt, ""), tally));
  tally.total = tally.passed = 200;
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\nrunning 200 tests\n" + std::string(87, '.') + " 87/200\n" + std::string(87, '.') +
                " 174/200\n" + std::string(26, '.') +
                "\ntest result: ok. 200 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
                "out\n\n");
}

TEST(TerseReporter, ProgressCountsFailureLinesToo) {
  // 86 marks, a failure (suffix 86/100, then the failure counts as result 87),
  // then 87 more marks end their line at 174 results.
  auto r = terse();
  const RunTally empty;
  ASSERT_TRUE(r->on_run_start(100, std::nullopt));
  for (int i = 0; i < 86; ++i)
    ASSERT_TRUE(r->on_result(done(make_test("t"), outcome::Passed{}, std::nullopt, ""), empty));
  ASSERT_TRUE(r->on_result(done(make_test("f"), outcome::TimeLimitExceeded{}, std::nullopt, ""), empty));
  for (int i = 0; i < 87; ++i)
    ASSERT_TRUE(r->on_result(done(make_test("t"), outcome::Ignored{}, std::nullopt, ""), empty));
  EXPECT_EQ(r.term->output(), "\nrunning 100 tests\n" + std::string(86, '.') + " 86/100\nf --- FAILED\n" +
                                  std::string(87, 'i') + " 174/100\n");
}

TEST(TerseReporter, ColouredMarksAndFailureWord) {
  auto r = terse(true);
  const RunTally empty;
  ASSERT_TRUE(r->on_run_start(3, std::nullopt));
  ASSERT_TRUE(r->on_result(done(make_test("a"), outcome::Passed{}, std::nullopt, ""), empty));
  ASSERT_TRUE(r->on_result(done(make_test("b"), outcome::Ignored{}, std::nullopt, ""), empty));
  ASSERT_TRUE(r->on_result(done(make_test("c"), outcome::Failed{}, std::nullopt, ""), empty));
  EXPECT_EQ(r.term->output(),
            "\nrunning 3 tests\n{fg:2}.{reset}{fg:3}i{reset} 2/3\nc --- {fg:1}FAILED{reset}\n");
}

TEST(TerseReporter, TimeLimitOnlyFailureStillWritesTheEmptyFailuresSection) {
  auto r = terse();
  RunTally tally;
  tally.failed = 1;
  tally.time_failures = {entry(make_test("slow"), "took long\n")};
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\nfailures:\n\nfailures:\n"
            "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(TerseReporter, SuccessesSectionWithShowOutput) {
  auto r = terse();
  RunTally tally;
  tally.passed = 1;
  tally.show_output = true;
  tally.successes = {entry(make_test("pass"), "hi \xC3\x28\n")};
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\nsuccesses:\n\n---- pass stdout ----\nhi \xEF\xBF\xBD(\n\n\nsuccesses:\n    pass\n"
            "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out\n\n");
}

TEST(TerseReporter, SingleIgnoredTestWithMessageGetsItsOwnLine) {
  const std::string summary =
      "\ntest result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n";
  const struct {
    const char* label;
    std::size_t total;
    std::optional<std::string> message;
    std::string tail;
  } cases[] = {
      {"one test with a message", 1, "slow", "test: lazy, ignore_message: slow\n\n"},
      {"no message", 1, std::nullopt, ""},
      {"more than one test in the run", 2, "slow", ""},
  };
  for (const auto& c : cases) {
    auto r = terse();
    RunTally tally;
    const TestCase test = ignored_test("lazy", c.message);
    ASSERT_TRUE(r->on_run_start(c.total, std::nullopt));
    ASSERT_TRUE(r->on_result(done(test, outcome::Ignored{}, std::nullopt, ""), tally));
    tally.total = c.total;
    tally.ignored = 1;
    tally.ignores = {entry(test)};
    ASSERT_TRUE(r->on_run_finish(tally));
    const std::string run_start = c.total == 1 ? "\nrunning 1 test\n" : "\nrunning 2 tests\n";
    EXPECT_EQ(r.term->output(), run_start + "i" + summary + c.tail) << c.label;
  }
}

TEST(TerseReporter, BenchmarksGetLinesAndLeaveCountersAlone) {
  TestCase bench_test = make_test("b");
  bench_test.name.alignment = NameAlignment::pad_on_right;
  outcome::Benchmarked bench;
  bench.summary.median = 5.25;
  bench.mb_per_second = 9;
  const RunTally empty;

  auto parallel = terse(false, true, 3);
  ASSERT_TRUE(parallel->on_run_start(3, std::nullopt));
  ASSERT_TRUE(parallel->on_test_start(bench_test));
  ASSERT_TRUE(parallel->on_result(done(make_test("a"), outcome::Passed{}, std::nullopt, ""), empty));
  ASSERT_TRUE(parallel->on_result(done(bench_test, bench, std::nullopt, ""), empty));
  ASSERT_TRUE(parallel->on_result(done(make_test("c"), outcome::Failed{}, std::nullopt, ""), empty));
  EXPECT_EQ(parallel.term->output(),
            "\nrunning 3 tests\n.test b   ... bench:           5.25 ns/iter (+/- 0.00) = 9 MB/s\n"
            " 1/3\nc --- FAILED\n");

  auto serial = terse(false, false, 3);
  ASSERT_TRUE(serial->on_test_start(make_test("plain")));
  ASSERT_TRUE(serial->on_test_start(bench_test));
  ASSERT_TRUE(serial->on_result(done(bench_test, bench, std::nullopt, ""), empty));
  EXPECT_EQ(serial.term->output(), "test b   ... bench:           5.25 ns/iter (+/- 0.00) = 9 MB/s\n");
}

TEST(TerseReporter, ListingWritesOnlyTheEntries) {
  auto r = terse();
  ASSERT_TRUE(r->on_discovery_start());
  ASSERT_TRUE(r->on_test_discovered(make_test(SEED_TEST), "test"));
  ASSERT_TRUE(r->on_test_discovered(make_test("speed"), "benchmark"));
  ASSERT_TRUE(r->on_discovery_finish(1, 1, 0));
  EXPECT_EQ(r.term->output(), "seed_anchor_survives_brain_cycle: test\nspeed: benchmark\n");
}

TEST(TerseReporter, TimeoutLineWhereverTheCursorStands) {
  auto r = terse();
  ASSERT_TRUE(r->on_run_start(2, std::nullopt));
  ASSERT_TRUE(r->on_result(done(make_test("a"), outcome::Passed{}, std::nullopt, ""), RunTally{}));
  ASSERT_TRUE(r->on_timeout(make_test("b")));
  EXPECT_EQ(r.term->output(), "\nrunning 2 tests\n.test b has been running for over 60 seconds\n");
}

TEST(TerseReporter, WriteFailuresPropagate) {
  auto r = terse();
  r.term->fail_write(2);
  ASSERT_TRUE(r->on_run_start(2, std::nullopt));
  const auto result = r->on_result(done(make_test("a"), outcome::Passed{}, std::nullopt, ""), RunTally{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), platform::ErrorKind::broken_pipe);

  // The summary fails at its verdict word: nothing after it, no flag.
  auto end = terse(true);
  end.term->fail_colour(1);
  const auto finished = end->on_run_finish(RunTally{});
  ASSERT_FALSE(finished);
  EXPECT_EQ(end.term->bytes(), "\ntest result: ");
}

}  // namespace
}  // namespace runner
