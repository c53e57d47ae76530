// One-line JUnit XML document: the declaration at run start, the results kept
// in completion order and written at run end.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/duration.hpp"
#include "runner/events/reporter_base.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

class JunitReporter final : public ReporterBase {
 public:
  explicit JunitReporter(std::unique_ptr<OutputTerminal> out);

  IoResult on_discovery_start() override;
  IoResult on_test_discovered(const TestCase& test, std::string_view kind) override;
  IoResult on_discovery_finish(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override;
  IoResult on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult on_leaks(const TestCase& test, std::span<const LeakedProcess> leaks) override;
  IoResult on_result(const TestCase& test, const TestOutcome& outcome, std::optional<Duration> exec_time,
                     std::string_view output, const RunTally& tally) override;
  IoValue<bool> on_run_finish(const RunTally& tally) override;
  IoResult on_merged_doctest_times(double total_seconds, double compile_seconds) override;

 private:
  // One completed test, copied: the driver's arguments do not outlive the call.
  struct JunitEntry {
    TestCase test;
    TestOutcome outcome;
    Duration duration;  // zero when per-test timing is off
    std::string output;
    std::vector<LeakedProcess> leaks;
  };

  std::vector<LeakedProcess> pending_leaks_;  // of the next result, from on_leaks

  std::unique_ptr<OutputTerminal> out_;
  std::vector<JunitEntry> entries_;

  IoResult write_piece(std::string_view piece);
  // The testcase element of a completed test (not of an ignored one).
  static std::string entry_element(const JunitEntry& entry, bool show_output);
};

}  // namespace runner
