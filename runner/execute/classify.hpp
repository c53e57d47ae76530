// Judging a finished test: its panic payload (or returned failure text), its
// panic expectation and, when timing is on, its execution time give the
// outcome. Also the quoting used in the messages and the joining rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/core/duration.hpp"
#include "runner/core/panic_payload.hpp"
#include "runner/core/test_case.hpp"
#include "runner/events/events.hpp"
#include "runner/options/time_limits.hpp"

namespace runner {

// What a failing body left behind: the text of its panic (or of the failure
// text it returned), or only the name of the payload's type.
using PanicPayload = PayloadDescription;

inline PanicPayload text_payload(std::string text) { return {std::move(text), "std::string"}; }

// s between double quotes with \" \\ \n \r \t \0 escaped and other
// non-printable characters as \u{hex}; invalid UTF-8 is decoded lossily.
std::string quote_text(std::string_view text);

TestOutcome classify_outcome(const TestCase& test, const std::optional<PanicPayload>& payload,
                             const std::optional<TimeLimits>& time_limits, bool ensure_time,
                             std::optional<Duration> exec_time);

// A worker whose job let an exception escape after it had sent a passed
// result: the outcome becomes "panicked after reporting success".
TestOutcome apply_joining_rule(TestOutcome outcome, bool panicked_after_send);

}  // namespace runner
