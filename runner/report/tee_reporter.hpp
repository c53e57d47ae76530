// Two reports of one run: every event goes to the first reporter, then to the
// second. The run's verdict is the first one's; the first I/O error of either
// stops the run. It implements the whole Reporter interface rather than
// ReporterBase: an event it did not forward would be lost without a trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "runner/core/duration.hpp"
#include "runner/events/reporter.hpp"

namespace runner {

class TeeReporter final : public Reporter {
 public:
  TeeReporter(std::unique_ptr<Reporter> first, std::unique_ptr<Reporter> second)
      : first_(std::move(first)), second_(std::move(second)) {}

  IoResult on_discovery_start() override;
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
  std::unique_ptr<Reporter> first_;
  std::unique_ptr<Reporter> second_;
};

}  // namespace runner
