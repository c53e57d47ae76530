#include "runner/report/json_reporter.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/utf8.hpp"
#include "runner/report/format.hpp"
#include "runner/report/json_writer.hpp"

namespace runner {
namespace {

// The event word and the optional extra pair of a result line.
void add_event_and_extra(JsonLine& line, const TestCase& test, const TestOutcome& outcome,
                         std::optional<Duration> exec_time, std::string_view output, const RunTally& tally) {
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::Passed>) {
          line.word("event", "ok");
        } else if constexpr (std::is_same_v<T, outcome::Ignored>) {
          line.word("event", "ignored");
        } else {
          line.word("event", "failed");
        }
        if (exec_time) line.decimal("exec_time", duration_seconds(*exec_time));
        // A passed test's output is shown only on request; every other
        // outcome shows what it printed.
        const bool passed = std::is_same_v<T, outcome::Passed>;
        if (!output.empty() && (tally.show_output || !passed))
          line.text("stdout", platform::utf8_lossy(output));
        if constexpr (std::is_same_v<T, outcome::FailedWithMessage>) {
          line.text("message", o.message);
        } else if constexpr (std::is_same_v<T, outcome::Ignored>) {
          if (test.ignore_message) line.text("message", *test.ignore_message);
        } else if constexpr (std::is_same_v<T, outcome::TimeLimitExceeded>) {
          line.word("reason", "time limit exceeded");
        }
      },
      outcome);
}

}  // namespace

JsonReporter::JsonReporter(std::unique_ptr<OutputTerminal> out) : out_(std::move(out)) {}

IoResult JsonReporter::write_line(const JsonLine& line) {
  // One request per line keeps lines whole on a shared standard output.
  if (auto written = out_->write_all(line.finish()); !written) return written;
  return out_->flush();
}

IoResult JsonReporter::on_discovery_start() {
  return write_line(JsonLine().word("type", "suite").word("event", "discovery"));
}

IoResult JsonReporter::on_test_discovered(const TestCase& test, std::string_view kind) {
  return write_line(JsonLine()
                        .word("type", kind)
                        .word("event", "discovered")
                        .text("name", test.name.text)
                        .flag("ignore", test.ignore)
                        .text("ignore_message", test.ignore_message.value_or(""))
                        .text("source_path", test.source_path)
                        .number("start_line", test.start_line)
                        .number("start_col", test.start_col)
                        .number("end_line", test.end_line)
                        .number("end_col", test.end_col));
}

IoResult JsonReporter::on_discovery_finish(std::size_t tests, std::size_t benchmarks, std::size_t ignored) {
  return write_line(JsonLine()
                        .word("type", "suite")
                        .word("event", "completed")
                        .number("tests", tests)
                        .number("benchmarks", benchmarks)
                        .number("total", tests + benchmarks)
                        .number("ignored", ignored));
}

IoResult JsonReporter::on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  JsonLine line;
  line.word("type", "suite").word("event", "started").number("test_count", count);
  if (shuffle_seed) line.number("shuffle_seed", *shuffle_seed);
  return write_line(line);
}

IoResult JsonReporter::on_test_start(const TestCase& test) {
  return write_line(JsonLine().word("type", "test").word("event", "started").text("name", test.name.text));
}

IoResult JsonReporter::on_timeout(const TestCase& test) {
  return write_line(JsonLine().word("type", "test").word("event", "timeout").text("name", test.name.text));
}

IoResult JsonReporter::on_result(const TestCompletion& completion, const RunTally& tally) {
  const TestCase& test = *completion.test;
  const TestOutcome& outcome = completion.outcome;
  if (const auto* bench = std::get_if<outcome::Benchmarked>(&outcome)) {
    JsonLine line;
    line.word("type", "bench")
        .text("name", test.name.text)
        .decimal("median", bench->summary.median)
        .decimal("deviation", bench->summary.max - bench->summary.min);
    if (bench->mb_per_second != 0) line.number("mib_per_second", bench->mb_per_second);
    return write_line(line);
  }
  JsonLine line;
  line.word("type", "test").text("name", test.name.text);
  add_event_and_extra(line, test, outcome, completion.exec_time, completion.output, tally);
  if (const auto& leaks = completion.leaks; !leaks.empty()) {
    std::vector<JsonLine> items;
    for (const LeakedProcess& leak : leaks) {
      items.push_back(std::move(JsonLine()
                                    .number("pid", leak.pid)
                                    .text("program", platform::utf8_lossy(leak.program))
                                    .text("command_line", platform::utf8_lossy(leak.command_line))));
    }
    line.objects("leaks", items);
  }
  return write_line(line);
}

IoValue<bool> JsonReporter::on_run_finish(const RunTally& tally) {
  JsonLine line;
  line.word("type", "suite")
      .word("event", tally.failed == 0 ? "ok" : "failed")
      .number("passed", tally.passed)
      .number("failed", tally.failed)
      .number("ignored", tally.ignored)
      .number("measured", tally.measured)
      .number("filtered_out", tally.filtered_out);
  if (tally.exec_time) line.decimal("exec_time", duration_seconds(*tally.exec_time));
  if (auto written = write_line(line); !written) return std::unexpected(written.error());
  return tally.failed == 0;
}

IoResult JsonReporter::on_merged_doctest_times(double total_seconds, double compile_seconds) {
  return write_line(JsonLine()
                        .word("type", "report")
                        .decimal("total_time", total_seconds)
                        .decimal("compilation_time", compile_seconds));
}

}  // namespace runner
