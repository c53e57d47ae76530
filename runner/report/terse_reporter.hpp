// The compact console report: one mark per passing or ignored test, failures
// on lines of their own, a progress count every 87 marks.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "runner/core/duration.hpp"
#include "runner/events/reporter_base.hpp"
#include "runner/report/console_writer.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

class TerseReporter final : public ReporterBase {
 public:
  TerseReporter(std::unique_ptr<OutputTerminal> out, bool colour, std::size_t name_width, bool multithreaded);

  IoResult on_test_discovered(const TestCase& test, std::string_view kind) override;
  IoResult on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult on_test_start(const TestRun& test) override;
  IoResult on_timeout(const TestRun& test) override;
  IoResult on_result(const TestCompletion& completion, const RunTally& tally) override;
  IoResult on_retry(const TestCompletion& attempt, std::uint32_t max_attempts) override;
  IoValue<bool> on_run_finish(const RunTally& tally) override;
  IoResult on_merged_doctest_times(double total_seconds, double compile_seconds) override;

 private:
  std::unique_ptr<OutputTerminal> out_;
  ConsoleWriter writer_;
  std::size_t name_width_;
  bool multithreaded_;
  std::size_t results_ = 0;  // marks and failure lines written so far
  std::size_t column_ = 0;   // marks on the current line
  std::size_t total_ = 0;    // the run's test count, for the progress suffix

  IoResult write_result(const TestCompletion& completion);
  IoResult write_mark(std::string_view mark, std::uint32_t colour);
  IoResult write_progress();
};

}  // namespace runner
