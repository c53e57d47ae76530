// The driver's handler of run events: each event becomes, in this order, a
// log line (completed tests, when a log file is open), a reporter call and a
// tally update. The first I/O error stops the handling of that event. Once a
// clean-up for the end of the process is under way, no event is handled: the
// call blocks until the process ends.
#pragma once

#include <string>

#include "runner/core/io.hpp"
#include "runner/driver/events.hpp"
#include "runner/driver/reporter.hpp"
#include "runner/driver/tally.hpp"

namespace runner {

class EventDispatcher {
 public:
  EventDispatcher(Reporter& reporter, RunTally& tally) : reporter_(reporter), tally_(tally) {}

  IoResult dispatch_event(const RunEvent& event);

 private:
  IoResult on_completed(const TestCompletion& completion);

  Reporter& reporter_;
  RunTally& tally_;
};

// The outcome word of a completed test in the log file: "ok", "failed",
// "failed: <message>", "ignored[: <reason>]", the benchmark summary, or
// "failed (time limit exceeded)".
std::string log_outcome_word(const TestCase& test, const TestOutcome& outcome);

}  // namespace runner
