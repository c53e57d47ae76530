// The base of the report formats: every event of the Reporter interface does
// nothing by default, so a format overrides only the events it writes. The
// merged-documentation-test line is the exception: each format states how it
// shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "runner/core/duration.hpp"
#include "runner/core/io.hpp"
#include "runner/core/test_case.hpp"
#include "runner/events/events.hpp"
#include "runner/events/reporter.hpp"
#include "runner/events/tally.hpp"

namespace runner {

class ReporterBase : public Reporter {
 public:
  IoResult on_discovery_start() override { return {}; }
  IoResult on_test_discovered(const TestCase&, std::string_view) override { return {}; }
  IoResult on_discovery_finish(std::size_t, std::size_t, std::size_t) override { return {}; }
  IoResult on_run_start(std::size_t, std::optional<std::uint64_t>) override { return {}; }
  IoResult on_test_start(const TestRun&) override { return {}; }
  IoResult on_timeout(const TestRun&) override { return {}; }
  IoResult on_result(const TestCompletion&, const RunTally&) override { return {}; }
  IoResult on_retry(const TestCompletion&, std::uint32_t) override { return {}; }
  // Writes nothing and gives the run's verdict.
  IoValue<bool> on_run_finish(const RunTally& tally) override { return tally.succeeded(); }
  IoResult on_merged_doctest_times(double total_seconds, double compile_seconds) override = 0;
};

}  // namespace runner
