// The driver's handler of run events: each event becomes, in this order, a
// log line (completed tests, when a log file is open), a reporter call and a
// tally update. The first I/O error stops the handling of that event. Once a
// clean-up for the end of the process is under way, no event is handled: the
// call blocks until the process ends.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/file.hpp"

#include "runner/core/io.hpp"
#include "runner/events/events.hpp"
#include "runner/events/reporter.hpp"
#include "runner/events/tally.hpp"

namespace runner {

class EventDispatcher {
 public:
  // `log` is the open log file, when the run has one; the dispatcher owns it.
  EventDispatcher(Reporter& reporter, RunTally& tally, std::optional<platform::OutputFile> log = std::nullopt)
      : reporter_(reporter), tally_(tally), log_(std::move(log)) {}

  IoResult dispatch_event(const RunEvent& event);

 private:
  IoResult on_completed(const TestCompletion& completion);

  Reporter& reporter_;
  RunTally& tally_;
  std::optional<platform::OutputFile> log_;
};

// The outcome word of a completed test in the log file: "ok", "failed",
// "failed: <message>", "ignored[: <reason>]", the benchmark summary, or
// "failed (time limit exceeded)".
std::string log_outcome_word(const TestCase& test, const TestOutcome& outcome);

}  // namespace runner
