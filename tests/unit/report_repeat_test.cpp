// What every report format shows of retries and stress runs: a retried
// attempt as it happens, a flaky test (failed, then passed), a test that
// failed every attempt with every attempt's output, stress instances named
// NAME#K, and the stress summary before the summary line.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "report_support.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/terse_reporter.hpp"

namespace runner {
namespace {

using namespace report_test;

constexpr std::uint32_t MAX_ATTEMPTS = 3;

TestCompletion attempt(const TestCase& test, std::uint32_t number, TestOutcome outcome, std::string output) {
  TestCompletion completion = done(test, std::move(outcome), std::nullopt, output);
  completion.attempt = number;
  return completion;
}

// "flaky" fails once and passes on its second attempt; "broken" fails all
// three, the first with a message.
struct Retried {
  TestCase flaky = make_test("flaky");
  TestCase broken = make_test("broken");
  std::vector<TestCompletion> retries{attempt(flaky, 1, outcome::Failed{}, "flaky 1\n"),
                                      attempt(broken, 1, outcome::FailedWithMessage{"m1"}, "broken 1\n"),
                                      attempt(broken, 2, outcome::Failed{}, "broken 2\n")};
  std::vector<TestCompletion> results;

  Retried() {
    results.push_back(attempt(flaky, 2, outcome::Passed{}, "flaky 2\n"));
    results.back().failed_attempts = {retries[0]};
    results.push_back(attempt(broken, 3, outcome::Failed{}, "broken 3\n"));
    results.back().failed_attempts = {retries[1], retries[2]};
  }

  // Feeds a reporter the run in order; returns the tally it finished with.
  template <class R>
  RunTally run(R& reporter, RunTally tally = {}) {
    tally.max_attempts = MAX_ATTEMPTS;
    tally.total = 2;
    EXPECT_TRUE(reporter.on_run_start(2, std::nullopt));
    EXPECT_TRUE(reporter.on_retry(retries[0], MAX_ATTEMPTS));
    EXPECT_TRUE(reporter.on_result(results[0], tally));
    tally.record(results[0]);
    EXPECT_TRUE(reporter.on_retry(retries[1], MAX_ATTEMPTS));
    EXPECT_TRUE(reporter.on_retry(retries[2], MAX_ATTEMPTS));
    EXPECT_TRUE(reporter.on_result(results[1], tally));
    tally.record(results[1]);
    EXPECT_TRUE(tally.invariant_holds());
    return tally;
  }
};

const std::string CONSOLE_SECTIONS =
    "\nfailures:\n\n"
    "---- broken (attempt 1 of 3) stdout ----\nbroken 1\nnote: m1\n"
    "---- broken (attempt 2 of 3) stdout ----\nbroken 2\n\n"
    "---- broken stdout ----\nbroken 3\n\n"
    "\nfailures:\n    broken\n"
    "\nflaky:\n\n"
    "---- flaky (attempt 1 of 3) stdout ----\nflaky 1\n\n"
    "\nflaky:\n    flaky (passed on attempt 2 of 3)\n"
    "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n";

TEST(RepeatReports, PrettyShowsEachRetryAndListsTheFlakyTests) {
  Retried run;
  auto r = Recorded<PrettyReporter>::make(false, 0, true, std::nullopt);
  const RunTally tally = run.run(*r.reporter);
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\nrunning 2 tests\n"
            "test flaky ... FAILED, retrying (attempt 1 of 3)\n"
            "test flaky ... ok\n"
            "test broken ... FAILED, retrying (attempt 1 of 3)\n"
            "test broken ... FAILED, retrying (attempt 2 of 3)\n"
            "test broken ... FAILED\n" +
                CONSOLE_SECTIONS);
}

TEST(RepeatReports, TersePutsRetriesOnLinesOfTheirOwn) {
  Retried run;
  auto r = Recorded<TerseReporter>::make(false, 0, true);
  const RunTally tally = run.run(*r.reporter);
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(r.term->output(),
            "\nrunning 2 tests\n"
            "flaky --- FAILED, retrying (attempt 1 of 3)\n"
            ". 1/2\n"
            "broken --- FAILED, retrying (attempt 1 of 3)\n"
            "broken --- FAILED, retrying (attempt 2 of 3)\n"
            "broken --- FAILED\n" +
                CONSOLE_SECTIONS);
}

// A flaky test under TESTRUN_FLAKY=fail passes its count but fails the run.
TEST(RepeatReports, FlakyFailsTheRunWhenAskedTo) {
  Retried run;
  run.results.pop_back();
  auto r = Recorded<PrettyReporter>::make(false, 0, true, std::nullopt);
  RunTally tally;
  tally.flaky_fails_run = true;
  tally.max_attempts = MAX_ATTEMPTS;
  tally.total = 1;
  tally.record(run.results[0]);
  const auto verdict = r->on_run_finish(tally);
  ASSERT_TRUE(verdict);
  EXPECT_FALSE(*verdict);
  EXPECT_NE(r.term->output().find("test result: FAILED. 1 passed; 0 failed;"), std::string::npos)
      << r.term->output();
}

TEST(RepeatReports, JsonWritesARetryEventAndSaysWhenAResultWasRetried) {
  Retried run;
  auto r = Recorded<JsonReporter>::make();
  const RunTally tally = run.run(*r.reporter);
  ASSERT_TRUE(r->on_run_finish(tally));
  EXPECT_EQ(
      r.term->output(),
      "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
      "{ \"type\": \"test\", \"name\": \"flaky\", \"event\": \"retry\", \"stdout\": \"flaky 1\\n\", "
      "\"attempt\": 1, \"max_attempts\": 3 }\n"
      "{ \"type\": \"test\", \"name\": \"flaky\", \"event\": \"ok\", \"flaky\": true, \"attempts\": 2 }\n"
      "{ \"type\": \"test\", \"name\": \"broken\", \"event\": \"retry\", \"stdout\": \"broken 1\\n\", "
      "\"message\": \"m1\", \"attempt\": 1, \"max_attempts\": 3 }\n"
      "{ \"type\": \"test\", \"name\": \"broken\", \"event\": \"retry\", \"stdout\": \"broken 2\\n\", "
      "\"attempt\": 2, \"max_attempts\": 3 }\n"
      "{ \"type\": \"test\", \"name\": \"broken\", \"event\": \"failed\", \"stdout\": \"broken 3\\n\", "
      "\"attempts\": 3 }\n"
      "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 1, \"ignored\": 0, "
      "\"measured\": 0, \"filtered_out\": 0, \"flaky\": 1 }\n");
}

TEST(RepeatReports, JunitKeepsFailedAttemptsAsBuildServersReadThem) {
  Retried run;
  auto r = Recorded<JunitReporter>::make();
  const RunTally tally = run.run(*r.reporter);
  ASSERT_TRUE(r->on_run_finish(tally));
  const std::string& doc = r.term->output();
  EXPECT_NE(
      doc.find("<testcase classname=\"integration\" name=\"flaky\" time=\"0\">"
               "<flakyFailure type=\"assert\"><system-out><![CDATA[flaky 1]]>&#xA;<![CDATA[]]></system-out>"
               "</flakyFailure></testcase>"),
      std::string::npos)
      << doc;
  EXPECT_NE(
      doc.find("<testcase classname=\"integration\" name=\"broken\" time=\"0\">"
               "<failure message=\"m1\" type=\"assert\"/>"
               "<rerunFailure type=\"assert\"><system-out><![CDATA[broken 2]]>&#xA;<![CDATA[]]></system-out>"
               "</rerunFailure>"
               "<rerunFailure type=\"assert\"><system-out><![CDATA[broken 3]]>&#xA;<![CDATA[]]></system-out>"
               "</rerunFailure>"
               "<system-out><![CDATA[broken 1]]>&#xA;<![CDATA[]]></system-out></testcase>"),
      std::string::npos)
      << doc;
  EXPECT_NE(doc.find("failures=\"1\" tests=\"2\" skipped=\"0\""), std::string::npos) << doc;
}

// Three instances of one test, one failed, one attaching a duration: named
// NAME#K in every format, and summed up per test before the summary line.
TEST(RepeatReports, StressInstancesAndTheirSummary) {
  const TestCase test = make_test("race");
  std::vector<TestCompletion> instances;
  for (std::uint32_t k = 1; k <= 3; ++k) {
    TestCompletion c = done(test, k == 2 ? TestOutcome(outcome::Failed{}) : outcome::Passed{}, std::nullopt,
                            k == 2 ? "lost\n" : "");
    c.instance = k;
    c.run_time = std::chrono::milliseconds(k);
    if (k == 3) c.durations = {NamedDuration{"respawn", std::chrono::microseconds(250)}};
    instances.push_back(std::move(c));
  }
  const auto feed = [&](Reporter& reporter) {
    RunTally tally;
    tally.total = 3;
    EXPECT_TRUE(reporter.on_run_start(3, std::nullopt));
    for (const TestCompletion& c : instances) {
      EXPECT_TRUE(reporter.on_result(c, tally));
      tally.record(c);
    }
    return tally;
  };
  const std::string summary =
      "\nstress summary:\n"
      "    race: 3 instances, 2 passed, 1 failed (33.33%), 0 flaky; time min 0.001000s, median 0.002000s, "
      "p95 0.003000s, max 0.003000s\n"
      "        respawn: 1 value; min 0.000250s, median 0.000250s, p95 0.000250s, max 0.000250s\n"
      "\ntest result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out\n\n";
  {
    auto r = Recorded<PrettyReporter>::make(false, 0, true, std::nullopt);
    const RunTally tally = feed(*r.reporter);
    ASSERT_TRUE(r->on_run_finish(tally));
    EXPECT_EQ(r.term->output(),
              "\nrunning 3 tests\ntest race#1 ... ok\ntest race#2 ... FAILED\ntest race#3 ... ok\n"
              "\nfailures:\n\n---- race#2 stdout ----\nlost\n\n\nfailures:\n    race#2\n" +
                  summary);
  }
  {
    auto r = Recorded<JsonReporter>::make();
    const RunTally tally = feed(*r.reporter);
    ASSERT_TRUE(r->on_run_finish(tally));
    const std::string& out = r.term->output();
    EXPECT_NE(
        out.find(
            "{ \"type\": \"test\", \"name\": \"race#2\", \"event\": \"failed\", \"stdout\": \"lost\\n\" }"),
        std::string::npos)
        << out;
    EXPECT_NE(
        out.find(
            "{ \"type\": \"stress\", \"name\": \"race\", \"instances\": 3, \"passed\": 2, \"failed\": 1, "
            "\"failure_rate\": 0.3333333333333333, \"flaky\": 0, \"min\": 0.001, \"median\": 0.002, "
            "\"p95\": 0.003, \"max\": 0.003, \"durations\": [ { \"name\": \"respawn\", \"count\": 1, "
            "\"min\": 0.00025, \"median\": 0.00025, \"p95\": 0.00025, \"max\": 0.00025 } ] }\n"
            "{ \"type\": \"suite\", \"event\": \"failed\""),
        std::string::npos)
        << out;
  }
  {
    auto r = Recorded<JunitReporter>::make();
    const RunTally tally = feed(*r.reporter);
    ASSERT_TRUE(r->on_run_finish(tally));
    EXPECT_NE(r.term->output().find("name=\"race#2\" time=\"0\"><failure type=\"assert\"/>"),
              std::string::npos)
        << r.term->output();
  }
}

// A stress run keeps the output of its first failed instances only, and
// says how many more there were.
TEST(RepeatReports, StressKeepsTheFirstFailedOutputsOnly) {
  const TestCase test = make_test("t");
  RunTally tally;
  for (std::uint32_t k = 1; k <= STRESS_KEPT_OUTPUTS + 5; ++k) {
    TestCompletion c = done(test, outcome::Failed{}, std::nullopt, "out " + std::to_string(k) + "\n");
    c.instance = k;
    tally.record(c);
  }
  ASSERT_EQ(tally.failures.size(), STRESS_KEPT_OUTPUTS + 5);
  EXPECT_EQ(tally.failures[STRESS_KEPT_OUTPUTS - 1].output, "out 10\n");
  EXPECT_EQ(tally.failures[STRESS_KEPT_OUTPUTS].output, "");
  EXPECT_EQ(tally.dropped_outputs, 5u);
  EXPECT_NE(repetition_sections(tally).find("\nnote: the output of 5 more failed instances was not kept\n"),
            std::string::npos);
  EXPECT_EQ(tally.stress.at(0).failed, STRESS_KEPT_OUTPUTS + 5);
}

}  // namespace
}  // namespace runner
