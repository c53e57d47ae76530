#include "runner/driver/dispatch.hpp"

#include <type_traits>

#include "platform/machinery/interrupt.hpp"
#include "runner/report/format.hpp"

namespace runner {

std::string log_outcome_word(const TestCase& test, const TestOutcome& outcome) {
  return std::visit(
      [&](const auto& value) -> std::string {
        using Outcome = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Outcome, outcome::Passed>) {
          return "ok";
        } else if constexpr (std::is_same_v<Outcome, outcome::Failed>) {
          return "failed";
        } else if constexpr (std::is_same_v<Outcome, outcome::FailedWithMessage>) {
          return "failed: " + value.message;
        } else if constexpr (std::is_same_v<Outcome, outcome::Ignored>) {
          return test.ignore_message ? "ignored: " + *test.ignore_message : "ignored";
        } else if constexpr (std::is_same_v<Outcome, outcome::Benchmarked>) {
          return bench_summary_text(value);
        } else {
          return "failed (time limit exceeded)";
        }
      },
      outcome);
}

IoResult EventDispatcher::dispatch_event(const RunEvent& event) {
  // Once the process is being cleaned up for its end (an interrupt), what
  // still comes in is the clean-up's own doing (a test failing because the
  // processes it started were ended): nothing more is reported, the clean-up
  // ends the process.
  platform::hold_exit_during_interrupt();
  return std::visit(
      [&](const auto& value) -> IoResult {
        using Event = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Event, event::FilteredOut>) {
          tally_.filtered_out = value.count;
          return {};
        } else if constexpr (std::is_same_v<Event, event::Selected>) {
          tally_.total = value.count;
          // Passing tests are the usual case: one allocation for the whole
          // run instead of a regrowth that copies every entry so far.
          if (tally_.show_output) tally_.successes.reserve(value.count);
          return reporter_.on_run_start(value.count, value.shuffle_seed);
        } else if constexpr (std::is_same_v<Event, event::TestStarted>) {
          return reporter_.on_test_start(TestRun(*value.test, value.instance));
        } else if constexpr (std::is_same_v<Event, event::TestTimedOut>) {
          return reporter_.on_timeout(TestRun(*value.test, value.instance));
        } else if constexpr (std::is_same_v<Event, event::AttemptFailed>) {
          // A retried attempt is no result: the log and the tally wait for
          // the test's last attempt.
          return reporter_.on_retry(value.completion, value.max_attempts);
        } else {
          return on_completed(value.completion);
        }
      },
      event);
}

IoResult EventDispatcher::on_completed(const TestCompletion& completion) {
  if (log_) {
    platform::OutputFile& log = *log_;
    if (auto written = log.write_all(log_outcome_word(*completion.test, completion.outcome) + " " +
                                     shown_name(completion));
        !written) {
      return written;
    }
    if (completion.exec_time) {
      if (auto written = log.write_all(" <" + format_test_time(*completion.exec_time) + ">"); !written) {
        return written;
      }
    }
    if (auto written = log.write_all("\n"); !written) return written;
  }
  if (auto reported = reporter_.on_result(completion, tally_); !reported) return reported;
  tally_.record(completion);
  return {};
}

}  // namespace runner
