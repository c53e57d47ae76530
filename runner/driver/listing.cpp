// --list: the selected rows through the format's reporter, one log line per
// row, and the counts.
#include "runner/driver/listing.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/terse_reporter.hpp"
#include "runner/select/select.hpp"
#include "runner/term/batching_terminal.hpp"
#include "runner/term/open_terminal.hpp"
#include "runner/term/output_terminal.hpp"

namespace runner {
namespace {

// Listings are never coloured, never timed and never aligned.
std::unique_ptr<Reporter> listing_reporter(ReportFormat format, std::unique_ptr<OutputTerminal> out) {
  switch (format) {
    case ReportFormat::Terse: return std::make_unique<TerseReporter>(std::move(out), false, 0, false);
    case ReportFormat::Json: return std::make_unique<JsonReporter>(std::move(out));
    case ReportFormat::Pretty:
    case ReportFormat::Junit: break;
  }
  return std::make_unique<PrettyReporter>(std::move(out), false, 0, false, std::nullopt);
}

// The log file's lines, written in large pieces like the listing itself.
class ListingLog {
 public:
  explicit ListingLog(platform::OutputFile file) : file_(std::move(file)) {}

  IoResult add(std::string_view kind, std::string_view name) {
    ((gathered_ += kind) += ' ') += name;
    gathered_ += '\n';
    if (gathered_.size() < BatchingTerminal::DEFAULT_BATCH) return {};
    return write_gathered();
  }
  IoResult write_gathered() {
    const IoResult written = file_.write_all(gathered_);
    gathered_.clear();
    return written;
  }

 private:
  platform::OutputFile file_;
  std::string gathered_;
};

}  // namespace

IoResult list_tests(const RunOptions& options, std::span<const TestCase> rows) {
  // A listing goes out in large writes; the reporter's flushes wait for the
  // end (or a full batch).
  auto batching = std::make_unique<BatchingTerminal>(open_stdout_terminal());
  BatchingTerminal& out = *batching;
  auto reporter = listing_reporter(options.format, std::move(batching));
  std::optional<ListingLog> log;
  if (options.log_file) {
    auto file = platform::OutputFile::create(*options.log_file);
    if (!file) return std::unexpected(file.error());
    log.emplace(std::move(*file));
  }

  std::size_t tests = 0;
  std::size_t benchmarks = 0;
  std::size_t ignored = 0;
  if (auto started = reporter->on_discovery_start(); !started) return started;
  // The rows are listed where they are; only an ignore mode that changes
  // the rows' flags needs a copy of each, one at a time.
  const bool clears_ignore = selection_clears_ignore(options);
  for (const std::size_t position : selected_positions(options, rows)) {
    std::optional<TestCase> changed;
    if (clears_ignore) {
      changed.emplace(rows[position]);
      changed->ignore = false;
    }
    const TestCase& row = changed ? *changed : rows[position];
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
      if (auto written = log->add(kind, row.name.text); !written) return written;
    }
  }
  if (auto finished = reporter->on_discovery_finish(tests, benchmarks, ignored); !finished) return finished;
  if (log) {
    if (auto written = log->write_gathered(); !written) return written;
  }
  return out.release();
}

}  // namespace runner
