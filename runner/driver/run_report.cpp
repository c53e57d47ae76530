/*
 * Carries a run from its options to its verdict: builds the reporter, opens the output files, then
 * passes each execution event through one dispatcher to reporter and tally. The files are opened
 * before execution begins, so a path that cannot be created ends the run before a test has
 * started. The tally is the shared state: its settings go in first, the dispatcher fills in the
 * counts, and duration and total are settled before the closing report reads them.
 */
#include "runner/driver/run_report.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/machinery/interrupt.hpp"
#include "runner/core/panic.hpp"
#include "runner/driver/dispatch.hpp"
#include "runner/events/tally.hpp"
#include "runner/execute/thread_config.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/tee_reporter.hpp"
#include "runner/report/terse_reporter.hpp"
#include "runner/report/colour_decision.hpp"
#include "runner/term/file_terminal.hpp"
#include "runner/term/open_terminal.hpp"

namespace runner {

std::size_t benchmark_name_width(std::span<const TestCase> entries) {
  std::size_t width = 0;
  for (const TestCase& entry : entries) {
    if (entry.is_benchmark()) width = std::max(width, entry.name.text.size());
  }
  return width;
}

std::unique_ptr<Reporter> create_reporter(const RunOptions& options, std::unique_ptr<OutputTerminal> out,
                                          std::span<const TestCase> entries, std::size_t thread_count) {
  const std::size_t name_width = benchmark_name_width(entries);
  const bool multithreaded = thread_count > 1;
  switch (options.format) {
    case ReportFormat::Pretty:
      return std::make_unique<PrettyReporter>(std::move(out), use_colour(options), name_width, multithreaded,
                                              options.time_limits);
    case ReportFormat::Terse:
      return std::make_unique<TerseReporter>(std::move(out), use_colour(options), name_width, multithreaded);
    case ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(out));
    case ReportFormat::Junit: return std::make_unique<JunitReporter>(std::move(out));
  }
  // Reached only for a format value that none of the cases names.
  return nullptr;
}

IoValue<bool> run_tests_with_report(const RunOptions& options, std::span<const TestCase> entries) {
  return run_tests_with_report(options, entries, open_stdout_terminal(), ExecuteSettings{});
}

IoValue<bool> run_tests_with_report(const RunOptions& options, std::span<const TestCase> entries,
                                    std::unique_ptr<OutputTerminal> out, const ExecuteSettings& settings) {
  auto reporter = create_reporter(options, std::move(out), entries, run_thread_count(options));

  RunTally tally;
  tally.show_output = options.show_output;
  tally.panic_aborts = options.panic_aborts;
  // The first attempt counts too: 2 retries make 3 attempts.
  tally.max_attempts = options.repeat.retries + 1;
  tally.flaky_fails_run = options.repeat.flaky == FlakyPolicy::fail;
  std::optional<platform::OutputFile> log;
  if (options.log_file) {
    auto file = platform::OutputFile::create(*options.log_file);
    if (!file) return std::unexpected(file.error());
    log.emplace(std::move(*file));
  }
  // A test system's copy of the report, whatever the console shows; a file
  // that cannot be created ends the run like the log file's.
  if (options.xml_output_file) {
    auto file = platform::OutputFile::create(*options.xml_output_file);
    if (!file) return std::unexpected(file.error());
    // The tee takes ownership of the console reporter and becomes the reporter itself, so this
    // must come before the dispatcher below binds its reference.
    reporter = std::make_unique<TeeReporter>(
        std::move(reporter),
        std::make_unique<JunitReporter>(std::make_unique<FileTerminal>(std::move(*file))));
  }

  const auto started = std::chrono::steady_clock::now();
  // Keeps references to the reporter and the tally, so both must outlive it; the log file moves in
  // and is the dispatcher's from here on.
  EventDispatcher dispatcher(*reporter, tally, std::move(log));
  const RunEventHandler dispatch = [&](const RunEvent& event) { return dispatcher.dispatch_event(event); };
  if (auto executed = execute_tests(options, entries, dispatch, settings); !executed) {
    return std::unexpected(executed.error());
  }
  // Covers the execution alone: creating the reporter and opening the files happened before the
  // clock was read.
  tally.exec_time = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - started);
  // A stress run bounded by time learns its count at its end.
  if (options.repeat.stress && options.repeat.stress->duration()) {
    // Replaces the count announced by the Selected event with the number of results, so 28 passed
    // and 2 failed make a total of 30. It has to precede the check below, which compares against
    // the total.
    tally.total = tally.passed + tally.failed + tally.ignored + tally.measured;
  }

  // A fail-fast stop can leave selected tests without a result: with 10 selected and 3 finished,
  // the counts rightly fall short. In other runs a mismatch means a result was lost or counted
  // twice, and no summary is printed from such counts.
  if (!options.fail_fast && !tally.invariant_holds()) {
    panic("the run's counts (" + std::to_string(tally.passed) + " passed, " + std::to_string(tally.failed) +
          " failed, " + std::to_string(tally.ignored) + " ignored, " + std::to_string(tally.measured) +
          " measured) do not add up to its " + std::to_string(tally.total) + " tests");
  }
  // No summary of a run whose last results were held back by a clean-up.
  platform::hold_exit_during_interrupt();
  return reporter->on_run_finish(tally);
}

}  // namespace runner
