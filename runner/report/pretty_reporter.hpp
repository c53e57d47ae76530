// The default console report: one line per test, failure sections and a
// summary line; verdict words in colour when colour is on.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "runner/core/duration.hpp"
#include "runner/events/reporter_base.hpp"
#include "runner/options/time_limits.hpp"
#include "runner/report/console_writer.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

// The multithreaded flag is fixed at construction and decides which event writes the test name.
// on_test_start, on_retry and write_result all depend on it, so a change in one must be matched in
// the others or names are doubled or lost.
class PrettyReporter final : public ReporterBase {
 public:
  PrettyReporter(std::unique_ptr<OutputTerminal> out, bool colour, std::size_t name_width, bool multithreaded,
                 std::optional<TimeLimits> time_limits);

  IoResult on_test_discovered(const TestCase& test, std::string_view kind) override;
  IoResult on_discovery_finish(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override;
  IoResult on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult on_test_start(const TestRun& test) override;
  IoResult on_timeout(const TestRun& test) override;
  IoResult on_result(const TestCompletion& completion, const RunTally& tally) override;
  IoResult on_retry(const TestCompletion& attempt, std::uint32_t max_attempts) override;
  IoValue<bool> on_run_finish(const RunTally& tally) override;
  IoResult on_merged_doctest_times(double total_seconds, double compile_seconds) override;

 private:
  std::unique_ptr<OutputTerminal> out_;
  bool colour_;
  std::size_t name_width_;
  bool multithreaded_;
  // Empty means that no time follows the verdict; write_time reads it unchecked.
  std::optional<TimeLimits> time_limits_;
  // Must stay declared after out_, since it is built from *out_. Members are initialised in
  // declaration order and destroyed in reverse, so the terminal exists for the whole life of the
  // writer.
  ConsoleWriter writer_;

  IoResult write_result(const TestCompletion& completion);
  IoResult write_outcome(const TestCase& test, const TestOutcome& outcome);
  IoResult write_time(const TestCase& test, Duration time);
};

}  // namespace runner
