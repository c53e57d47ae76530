/*
 * Turns what a test body left behind into its outcome. The panic expectation is applied to the
 * payload first, and the time limit can then only downgrade a pass. The joining rule comes last,
 * once the worker has been joined and it is known whether an exception escaped it.
 */
#include "runner/execute/classify.hpp"

#include "platform/utf8.hpp"
#include "runner/core/printable.hpp"

namespace runner {
namespace {

std::string did_not_panic_message(const TestCase& test) {
  std::string message = "test did not panic as expected";
  if (!test.source_path.empty()) {
    // Gives a location such as " at a.cpp:3:1"; a test without a source path gets the bare
    // message.
    message += " at " + test.source_path + ":" + std::to_string(test.start_line) + ":" +
               std::to_string(test.start_col);
  }
  return message;
}

TestOutcome judge_payload(const TestCase& test, const std::optional<PanicPayload>& payload) {
  const PanicExpectation& expectation = test.panic_expectation;
  switch (expectation.kind) {
    case PanicExpectation::Kind::no:
      if (payload) return outcome::Failed{};
      return outcome::Passed{};
    case PanicExpectation::Kind::yes:
      if (payload) return outcome::Passed{};
      return outcome::FailedWithMessage{did_not_panic_message(test)};
    case PanicExpectation::Kind::yes_with_message: break;
  }
  if (!payload) return outcome::FailedWithMessage{did_not_panic_message(test)};
  // A payload without text cannot be searched for the expected substring, so its type name is
  // reported instead.
  if (!payload->text) {
    return outcome::FailedWithMessage{"expected panic with string value,\n found non-string value: `" +
                                      payload->type_name +
                                      "`\n     expected substring: " + quote_text(expectation.expected)};
  }
  // A plain, case-sensitive substring search: "range" accepts "out of range", and an empty
  // expectation accepts any text.
  if (payload->text->find(expectation.expected) != std::string::npos) return outcome::Passed{};
  return outcome::FailedWithMessage{
      "panic did not contain expected string\n      panic message: " + quote_text(*payload->text) +
      "\n expected substring: " + quote_text(expectation.expected)};
}

}  // namespace

std::string quote_text(std::string_view raw) {
  const std::string text = platform::utf8_lossy(raw);
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    // Advances i past one code point, so the slice from start to i holds exactly its bytes.
    const char32_t cp = platform::next_code_point(text, i);
    append_escaped_code_point(out, cp, std::string_view(text).substr(start, i - start), '"');
  }
  out += '"';
  return out;
}

TestOutcome classify_outcome(const TestCase& test, const std::optional<PanicPayload>& payload,
                             const std::optional<TimeLimits>& time_limits, bool ensure_time,
                             std::optional<Duration> exec_time) {
  TestOutcome result = judge_payload(test, payload);
  // A test that failed keeps that failure however long it ran, and a missing limit or time skips
  // the check.
  if (std::holds_alternative<outcome::Passed>(result) && ensure_time && time_limits && exec_time &&
      is_critical(*time_limits, test.origin, *exec_time)) {
    return outcome::TimeLimitExceeded{};
  }
  return result;
}

TestOutcome apply_joining_rule(TestOutcome outcome, bool panicked_after_send) {
  // Only a pass is overridden, so an earlier failure keeps its own message.
  if (panicked_after_send && std::holds_alternative<outcome::Passed>(outcome)) {
    return outcome::FailedWithMessage{"panicked after reporting success"};
  }
  return outcome;
}

}  // namespace runner
