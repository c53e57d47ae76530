/*
 * Turns run events into console text, one line per test, through a single ConsoleWriter. In a
 * serial run on_test_start writes the name and on_result adds the verdict; in a multithreaded run
 * on_result and on_retry write both. Each result is bracketed by begin_line and end_line together
 * with its leak lines. After a failed write the rest of that event's text is skipped and the first
 * error is returned. At the end come the collected sections, then the summary, then the verdict.
 */
#include "runner/report/pretty_reporter.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/report/format.hpp"

namespace runner {

// The writer gets *out_ rather than *out, because the parameter has been moved from by then and is
// null.
PrettyReporter::PrettyReporter(std::unique_ptr<OutputTerminal> out, bool colour, std::size_t name_width,
                               bool multithreaded, std::optional<TimeLimits> time_limits)
    : out_(std::move(out)),
      colour_(colour),
      name_width_(name_width),
      multithreaded_(multithreaded),
      time_limits_(std::move(time_limits)),
      writer_(*out_, colour) {}

IoResult PrettyReporter::on_test_discovered(const TestCase& test, std::string_view kind) {
  return writer_.discovered(test, kind);
}

IoResult PrettyReporter::on_discovery_finish(std::size_t tests, std::size_t benchmarks,
                                             std::size_t /*ignored*/) {
  // The blank line sets the counts apart from the listed tests; with 0 tests and 0 benchmarks only
  // the counts line is written.
  std::string text = tests != 0 || benchmarks != 0 ? "\n" : "";
  text += count_phrase(tests, "test") + ", " + count_phrase(benchmarks, "benchmark") + "\n";
  return writer_.plain(text);
}

IoResult PrettyReporter::on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  return writer_.run_start(count, shuffle_seed);
}

IoResult PrettyReporter::on_test_start(const TestRun& test) {
  // A serial run shows the name while the test runs; a parallel one writes
  // it with the result so lines stay whole whatever the completion order.
  if (multithreaded_) return {};
  // The next write for this test, from write_result or on_retry, adds the verdict without
  // repeating this prefix.
  return writer_.plain(test_name_prefix(*test.test, name_width_, test.instance));
}

IoResult PrettyReporter::on_timeout(const TestRun& test) { return writer_.timeout(test); }

IoResult PrettyReporter::write_outcome(const TestCase& test, const TestOutcome& outcome) {
  return std::visit(
      [&](const auto& o) -> IoResult {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::Passed>) {
          return writer_.coloured("ok", colour::GREEN);
        } else if constexpr (std::is_same_v<T, outcome::Failed> ||
                             std::is_same_v<T, outcome::FailedWithMessage>) {
          return writer_.coloured("FAILED", colour::RED);
        } else if constexpr (std::is_same_v<T, outcome::Ignored>) {
          if (test.ignore_message)
            return writer_.coloured("ignored, " + *test.ignore_message, colour::YELLOW);
          return writer_.coloured("ignored", colour::YELLOW);
        } else if constexpr (std::is_same_v<T, outcome::TimeLimitExceeded>) {
          return writer_.coloured("FAILED (time limit exceeded)", colour::RED);
        } else {
          // The last branch takes whatever is left, so a new outcome type fails to compile here
          // instead of being printed as a benchmark.
          static_assert(std::is_same_v<T, outcome::Benchmarked>);
          if (auto written = writer_.coloured("bench", colour::CYAN); !written) return written;
          return writer_.plain(": " + bench_summary_text(o));
        }
      },
      outcome);
}

// Dereferences time_limits_, so it may be called only when limits are set; write_result checks
// that first.
IoResult PrettyReporter::write_time(const TestCase& test, Duration time) {
  const std::string suffix = " <" + format_test_time(time) + ">";
  if (colour_) {
    // Critical is tested before warn, so a time for which both hold is shown in red. Without
    // colour the limits are not consulted and the suffix is plain.
    if (is_critical(*time_limits_, test.origin, time)) return writer_.coloured(suffix, colour::RED);
    if (is_warn(*time_limits_, test.origin, time)) return writer_.coloured(suffix, colour::YELLOW);
  }
  return writer_.plain(suffix);
}

IoResult PrettyReporter::on_result(const TestCompletion& completion, const RunTally& /*tally*/) {
  writer_.begin_line();
  IoResult written = write_result(completion);
  // The leaks of the test, in the same piece of output as its result line.
  for (const LeakedProcess& leak : completion.leaks) {
    if (written) written = writer_.plain(leak_line(leak));
  }
  // end_line runs even after a failed write, so that every begin_line is matched. An error from
  // the result or leak lines takes precedence over one from end_line.
  const IoResult ended = writer_.end_line();
  return written ? ended : written;
}

IoResult PrettyReporter::on_retry(const TestCompletion& attempt, std::uint32_t max_attempts) {
  writer_.begin_line();
  IoResult written = {};
  if (multithreaded_) written = writer_.plain(test_name_prefix(*attempt.test, name_width_, attempt.instance));
  if (written) written = writer_.coloured("FAILED", colour::RED);
  if (written) written = writer_.plain(", retrying (" + attempt_text(attempt.attempt, max_attempts) + ")\n");
  for (const LeakedProcess& leak : attempt.leaks) {
    if (written) written = writer_.plain(leak_line(leak));
  }
  const IoResult ended = writer_.end_line();
  return written ? ended : written;
}

IoResult PrettyReporter::write_result(const TestCompletion& completion) {
  const TestCase& test = *completion.test;
  const TestOutcome& outcome = completion.outcome;
  const std::optional<Duration>& exec_time = completion.exec_time;
  if (multithreaded_) {
    if (auto written = writer_.plain(test_name_prefix(test, name_width_, completion.instance)); !written)
      return written;
  }
  if (auto written = write_outcome(test, outcome); !written) return written;
  // A time is shown only when limits were configured and the test was actually timed; otherwise
  // the line ends after the verdict.
  if (time_limits_ && exec_time) {
    if (auto written = write_time(test, *exec_time); !written) return written;
  }
  return writer_.plain("\n");
}

IoValue<bool> PrettyReporter::on_run_finish(const RunTally& tally) {
  std::string sections;
  if (tally.show_output) sections += build_section("successes", tally.successes);
  if (tally.failed != 0) {
    // Each list gets a heading only when it has entries: with failures empty and one entry in
    // time_failures, only the second section is printed.
    if (!tally.failures.empty()) sections += build_section("failures", tally.failures);
    if (!tally.time_failures.empty())
      sections += build_section("failures (time limit exceeded)", tally.time_failures);
  }
  sections += repetition_sections(tally);
  if (!sections.empty()) {
    if (auto written = writer_.plain(sections); !written) return std::unexpected(written.error());
  }
  if (auto written = writer_.summary(tally); !written) return std::unexpected(written.error());
  // A failed run is a false value, not an error; the error side is kept for output that could not
  // be written.
  return tally.succeeded();
}

IoResult PrettyReporter::on_merged_doctest_times(double total_seconds, double compile_seconds) {
  return writer_.merged_doctest_times(total_seconds, compile_seconds);
}

}  // namespace runner
