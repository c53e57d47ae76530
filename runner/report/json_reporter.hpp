// JSON event lines: one JSON object per reporter call, each line written in
// one request.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "runner/core/duration.hpp"
#include "runner/events/reporter_base.hpp"
#include "runner/report/json_writer.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

class JsonReporter final : public ReporterBase {
 public:
  explicit JsonReporter(std::unique_ptr<OutputTerminal> out);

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
  std::unique_ptr<OutputTerminal> out_;
  // The whole line in one write request, then a flush.
  IoResult write_line(const JsonLine& line);
};

}  // namespace runner
