// --list: the selected rows through the format's reporter, one log line per
// row, and the counts.
#include "runner/driver/listing.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "platform/file.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/terse_reporter.hpp"
#include "runner/select/select.hpp"
#include "runner/term/open_terminal.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {
namespace {

// Listings are never coloured, never timed and never aligned.
std::unique_ptr<Reporter> listing_reporter(ReportFormat format) {
  auto out = open_stdout_terminal();
  switch (format) {
    case ReportFormat::Terse: return std::make_unique<TerseReporter>(std::move(out), false, 0, false);
    case ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(out));
    case ReportFormat::Pretty:
    case ReportFormat::Junit: break;
  }
  return std::make_unique<PrettyReporter>(std::move(out), false, 0, false, std::nullopt);
}

}  // namespace

IoResult list_tests(const RunOptions& options, std::span<const TestCase> rows) {
  auto reporter = listing_reporter(options.format);
  std::optional<platform::OutputFile> log;
  if (options.log_file) {
    auto file = platform::OutputFile::create(*options.log_file);
    if (!file) return std::unexpected(file.error());
    log.emplace(std::move(*file));
  }

  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
  if (auto started = reporter->on_discovery_start(); !started) return started;
  const std::vector<TestCase> selected =
      select_tests(options, std::vector<TestCase>(rows.begin(), rows.end()));
  for (const TestCase& row : selected) {
    const bool benchmark = row.is_benchmark();
    ++(benchmark ? benchmarks : tests);
    if (row.ignore) ++ignored;
    const std::string_view kind = benchmark ? "benchmark" : "test";
    // For tools that sort tests by origin (CTest discovery labels them).
    const std::string shown_kind = options.list_origins && options.format != ReportFormat::Json
                                       ? std::string(kind) + " " + std::string(origin_name(row.origin))
                                       : std::string(kind);
    if (auto listed = reporter->on_test_discovered(row, shown_kind); !listed) return listed;
    if (log) {
      if (auto written = log->write_all(std::string(kind) + " " + row.name.text + "\n"); !written) {
        return written;
      }
    }
  }
  return reporter->on_discovery_finish(tests, benchmarks, ignored);
}

}  // namespace runner
