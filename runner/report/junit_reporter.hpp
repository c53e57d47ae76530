// One-line JUnit XML document: the declaration at run start, the results kept
// in completion order and written at run end.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/core/duration.hpp"
#include "runner/events/reporter_base.hpp"
#include "runner/report/xml_writer.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {

class JunitReporter final : public ReporterBase {
 public:
  explicit JunitReporter(std::unique_ptr<OutputTerminal> out);

  IoResult on_discovery_start() override;
  IoResult on_test_discovered(const TestCase& test, std::string_view kind) override;
  IoResult on_discovery_finish(std::size_t tests, std::size_t benchmarks, std::size_t ignored) override;
  IoResult on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult on_result(const TestCompletion& completion, const RunTally& tally) override;
  IoValue<bool> on_run_finish(const RunTally& tally) override;
  IoResult on_merged_doctest_times(double total_seconds, double compile_seconds) override;

 private:
  std::unique_ptr<OutputTerminal> out_;
  // The testcase element of each completed test, written as it completes;
  // the document around them needs the final counts.
  std::vector<std::string> elements_;

  IoResult write_piece(std::string_view piece);
  // The testcase element of a completed test (not of an ignored one).
  static std::string testcase_element(const TestCompletion& completion, bool show_output);
  // The children of the testcase element of a test that was retried.
  static void retried_elements(XmlWriter& xml, const TestCompletion& entry, bool show_output);
};

}  // namespace runner
