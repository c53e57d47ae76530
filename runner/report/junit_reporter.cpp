#include "runner/report/junit_reporter.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/report/format.hpp"
#include "runner/report/json_writer.hpp"
#include "runner/report/xml_writer.hpp"

namespace runner {
namespace {

IoError not_implemented() {
  return IoError(platform::ErrorKind::not_found, "not yet implemented!");
}

std::string seconds_text(Duration time) { return shortest_plain_decimal(duration_seconds(time)); }

}  // namespace

JunitReporter::JunitReporter(std::unique_ptr<OutputTerminal> out) : out_(std::move(out)) {}

IoResult JunitReporter::write_piece(std::string_view piece) { return out_->write_all(piece); }

// Listings in this format are printed by the pretty reporter.
IoResult JunitReporter::on_discovery_start() { return std::unexpected(not_implemented()); }

IoResult JunitReporter::on_test_discovered(const TestCase&, std::string_view) {
  return std::unexpected(not_implemented());
}

IoResult JunitReporter::on_discovery_finish(std::size_t, std::size_t, std::size_t) {
  return std::unexpected(not_implemented());
}

IoResult JunitReporter::on_run_start(std::size_t, std::optional<std::uint64_t>) {
  if (auto written = write_piece(R"(<?xml version="1.0" encoding="UTF-8"?>)"); !written)
    return written;
  return out_->flush();
}

IoResult JunitReporter::on_test_start(const TestCase&) { return {}; }

IoResult JunitReporter::on_timeout(const TestCase&) { return {}; }

IoResult JunitReporter::on_result(const TestCase& test, const TestOutcome& outcome,
                                  std::optional<Duration> exec_time, std::string_view output,
                                  const RunTally&) {
  entries_.push_back(
      JunitEntry{test, outcome, exec_time.value_or(Duration::zero()), std::string(output)});
  return {};
}

IoResult JunitReporter::write_entry(const JunitEntry& entry, bool show_output) {
  const JunitNames names = junit_class_and_name(entry.test);
  const std::string class_name = xml_attribute_escape(names.class_name);
  const std::string name = xml_attribute_escape(names.name);
  const std::string open = "<testcase classname=\"" + class_name + "\" name=\"" + name +
                           "\" time=\"" + seconds_text(entry.duration) + "\"";

  // Writes the pieces in order, stopping at the first failed write.
  auto pieces = [this](std::initializer_list<std::string_view> list) -> IoResult {
    for (const std::string_view piece : list) {
      if (auto written = write_piece(piece); !written) return written;
    }
    return {};
  };
  auto failure = [&](std::string_view failure_element) -> IoResult {
    if (auto written = pieces({open + ">", failure_element}); !written) return written;
    if (!entry.output.empty()) {
      if (auto written = pieces({"<system-out>", cdata_wrap(entry.output), "</system-out>"});
          !written)
        return written;
    }
    return write_piece("</testcase>");
  };

  return std::visit(
      [&](const auto& o) -> IoResult {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::Passed>) {
          if (show_output && !entry.output.empty())
            return pieces({open + ">", "<system-out>", cdata_wrap(entry.output), "</system-out>",
                           "</testcase>"});
          return write_piece(open + "/>");
        } else if constexpr (std::is_same_v<T, outcome::Failed>) {
          return failure(R"(<failure type="assert"/>)");
        } else if constexpr (std::is_same_v<T, outcome::FailedWithMessage>) {
          return failure("<failure message=\"" + xml_attribute_escape(o.message) +
                         "\" type=\"assert\"/>");
        } else if constexpr (std::is_same_v<T, outcome::TimeLimitExceeded>) {
          return pieces({open + ">", R"(<failure type="timeout"/>)", "</testcase>"});
        } else if constexpr (std::is_same_v<T, outcome::Ignored>) {
          return IoResult{};  // counted in "skipped" only
        } else {
          static_assert(std::is_same_v<T, outcome::Benchmarked>);
          return write_piece("<testcase classname=\"benchmark::" + class_name + "\" name=\"" +
                             name + "\" time=\"" + shortest_plain_decimal(o.summary.sum) +
                             "\" />");
        }
      },
      entry.outcome);
}

IoValue<bool> JunitReporter::on_run_finish(const RunTally& tally) {
  // Drained before writing: after a failed write the rest is dropped.
  const std::vector<JunitEntry> entries = std::exchange(entries_, {});
  const std::string suite =
      R"(<testsuite name="test" package="test" id="0" errors="0" failures=")" +
      std::to_string(tally.failed) + "\" tests=\"" + std::to_string(tally.total) +
      "\" skipped=\"" + std::to_string(tally.ignored) + "\" >";
  auto fail = [](const IoResult& r) { return IoValue<bool>(std::unexpected(r.error())); };
  for (const std::string_view piece : {std::string_view("<testsuites>"), std::string_view(suite)}) {
    if (auto written = write_piece(piece); !written) return fail(written);
  }
  for (const JunitEntry& entry : entries) {
    if (auto written = write_entry(entry, tally.show_output); !written) return fail(written);
  }
  for (const std::string_view piece :
       {"<system-out/>", "<system-err/>", "</testsuite>", "</testsuites>", "\n"}) {
    if (auto written = write_piece(piece); !written) return fail(written);
  }
  if (auto flushed = out_->flush(); !flushed) return fail(flushed);
  return tally.failed == 0;
}

IoResult JunitReporter::on_merged_doctest_times(double total_seconds, double compile_seconds) {
  if (auto written = write_piece("<report total_time=\"" + shortest_plain_decimal(total_seconds) +
                                 "\" compilation_time=\"" +
                                 shortest_plain_decimal(compile_seconds) + "\"></report>\n");
      !written)
    return written;
  return out_->flush();
}

}  // namespace runner
