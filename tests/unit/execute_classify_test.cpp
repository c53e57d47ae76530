// Outcome classification: panic expectation x payload, the time-limit turn,
// the quoting of texts in messages, and the joining rule.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "runner/execute/classify.hpp"

namespace {

using namespace std::chrono_literals;
using runner::PanicExpectation;
using runner::PanicPayload;
using runner::TestOutcome;
namespace outcome = runner::outcome;

// The 12:5 position set here is the one the expected messages below print as x/t.cpp:12:5. The
// integration origin decides which pair of time limits applies. Passing an empty source_path gives
// a test without a known location.
runner::TestCase test_with(PanicExpectation expectation, std::string source_path = "x/t.cpp") {
  runner::TestCase test;
  test.name.text = "t";
  test.source_path = std::move(source_path);
  test.start_line = 12;
  test.start_col = 5;
  test.origin = runner::TestOrigin::integration;
  test.panic_expectation = std::move(expectation);
  return test;
}

// One row of the table. label becomes the last part of the generated test's name, so labels must
// be unique and use only letters, digits and underscores. A payload of nullopt stands for a body
// that ended without panicking.
struct ClassifyCase {
  const char* label;
  PanicExpectation expectation;
  std::optional<PanicPayload> payload;
  TestOutcome expected;
};

// A payload with no text, just a type name. An expected message cannot be looked up in it, so the
// failure message names the type instead.
const PanicPayload INT_PAYLOAD{std::nullopt, "int"};

class Classify : public testing::TestWithParam<ClassifyCase> {};

TEST_P(Classify, JudgesExpectationAndPayload) {
  const auto& c = GetParam();
  // With no limits, ensure off and no measured time, only the expectation and the payload can
  // decide the outcome.
  EXPECT_EQ(runner::classify_outcome(test_with(c.expectation), c.payload, std::nullopt, false, std::nullopt),
            c.expected);
}

// A plain yes accepts any payload, even the int one, while yes_with_message needs text that holds
// the expected part: "big boom" contains "boom", "bang" does not. Without a payload both kinds of
// yes give the same message. The closing lambda turns each label into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, Classify,
    testing::Values(
        ClassifyCase{"no_without_payload", PanicExpectation::no(), std::nullopt, outcome::Passed{}},
        ClassifyCase{"no_with_text_shows_nothing", PanicExpectation::no(),
                     runner::text_payload("returned text"), outcome::Failed{}},
        ClassifyCase{"yes_with_payload", PanicExpectation::yes(), INT_PAYLOAD, outcome::Passed{}},
        ClassifyCase{"yes_without_payload", PanicExpectation::yes(), std::nullopt,
                     outcome::FailedWithMessage{"test did not panic as expected at x/t.cpp:12:5"}},
        ClassifyCase{"message_without_payload", PanicExpectation::yes_with_message("boom"), std::nullopt,
                     outcome::FailedWithMessage{"test did not panic as expected at x/t.cpp:12:5"}},
        ClassifyCase{"message_contained", PanicExpectation::yes_with_message("boom"),
                     runner::text_payload("big boom"), outcome::Passed{}},
        ClassifyCase{"empty_expected_text_always_contained", PanicExpectation::yes_with_message(""),
                     runner::text_payload("x"), outcome::Passed{}},
        ClassifyCase{"message_not_contained", PanicExpectation::yes_with_message("boom"),
                     runner::text_payload("bang"),
                     outcome::FailedWithMessage{"panic did not contain expected string\n"
                                                "      panic message: \"bang\"\n"
                                                " expected substring: \"boom\""}},
        ClassifyCase{"case_sensitive", PanicExpectation::yes_with_message("Boom"),
                     runner::text_payload("boom"),
                     outcome::FailedWithMessage{"panic did not contain expected string\n"
                                                "      panic message: \"boom\"\n"
                                                " expected substring: \"Boom\""}},
        ClassifyCase{"non_text_payload", PanicExpectation::yes_with_message("boom"), INT_PAYLOAD,
                     outcome::FailedWithMessage{"expected panic with string value,\n"
                                                " found non-string value: `int`\n"
                                                "     expected substring: \"boom\""}}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// An empty source path drops the whole " at path:line:col" part, although the line and column are
// still 12 and 5.
TEST(Classify, DidNotPanicMessageOmitsLocationWithoutSourcePath) {
  EXPECT_EQ(runner::classify_outcome(test_with(PanicExpectation::yes(), ""), std::nullopt, std::nullopt,
                                     false, std::nullopt),
            TestOutcome{outcome::FailedWithMessage{"test did not panic as expected"}});
}

TEST(Classify, EnsureTimeTurnsOnlyCriticalPassesIntoTimeLimitFailures) {
  // The integration test from test_with is judged by the pair 500ms and 1000ms. Under the first
  // pair, critical at 100ms, the 999ms check below would fail.
  const runner::TimeLimits limits{{50ms, 100ms}, {500ms, 1000ms}, {500ms, 1000ms}};
  const auto test = test_with(PanicExpectation::no());
  // Takes any duration unit and converts it to runner::Duration, so the calls below can pass plain
  // millisecond literals.
  const auto judge = [&](std::optional<PanicPayload> payload, bool ensure, auto time) {
    return runner::classify_outcome(test, payload, limits, ensure,
                                    std::chrono::duration_cast<runner::Duration>(time));
  };
  // The critical limit is inclusive: exactly 1000ms already exceeds it, and 999ms still passes
  // although it is beyond the 500ms warning limit.
  EXPECT_EQ(judge(std::nullopt, true, 1000ms), TestOutcome{outcome::TimeLimitExceeded{}});
  EXPECT_EQ(judge(std::nullopt, true, 999ms), TestOutcome{outcome::Passed{}});
  // Without ensure, even five times the critical limit leaves a pass alone.
  EXPECT_EQ(judge(std::nullopt, false, 5000ms), TestOutcome{outcome::Passed{}});
  // Failures keep their outcome however long they took.
  EXPECT_EQ(judge(runner::text_payload("x"), true, 5000ms), TestOutcome{outcome::Failed{}});
  // Without a measured time there is nothing to judge.
  EXPECT_EQ(runner::classify_outcome(test, std::nullopt, limits, true, std::nullopt),
            TestOutcome{outcome::Passed{}});
}

TEST(QuoteText, EscapesQuotesBackslashesAndNonPrintables) {
  const struct {
    std::string input;
    std::string quoted;
  } cases[] = {
      {"plain", R"("plain")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"l1\nl2\r\t", R"("l1\nl2\r\t")"},
      {std::string("nul\0end", 7), R"("nul\0end")"},
      {"esc\x1b[0m", R"("esc\u{1b}[0m")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"zero\u200bwidth", R"("zero\u{200b}width")"},
      {"caf\u00e9 \u2014 \u4e2d", "\"caf\u00e9 \u2014 \u4e2d\""},
      {"bad\xff", "\"bad\uFFFD\""},
      {"'single'", R"("'single'")"},
  };
  for (const auto& c : cases) EXPECT_EQ(runner::quote_text(c.input), c.quoted) << c.input;
}

TEST(JoiningRule, OnlyAPassedResultBecomesAFailureWhenTheWorkerPanickedAfterSending) {
  // The second argument says whether the worker panicked after sending its result. A pass can then
  // no longer stand and is replaced by a failure with its own message.
  EXPECT_EQ(runner::apply_joining_rule(outcome::Passed{}, true),
            TestOutcome{outcome::FailedWithMessage{"panicked after reporting success"}});
  EXPECT_EQ(runner::apply_joining_rule(outcome::Passed{}, false), TestOutcome{outcome::Passed{}});
  // A result that is not a pass is kept even when the flag is true, so the first failure is not
  // overwritten and an ignored test does not turn into a failed one.
  EXPECT_EQ(runner::apply_joining_rule(outcome::Failed{}, true), TestOutcome{outcome::Failed{}});
  EXPECT_EQ(runner::apply_joining_rule(outcome::Ignored{}, true), TestOutcome{outcome::Ignored{}});
}

}  // namespace
