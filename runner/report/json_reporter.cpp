/*
 * Turns each reporter call into JSON objects, one per line, and sends each to the terminal as soon
 * as it is built. Every method fills a JsonLine, whose pairs appear in the order of the calls, and
 * hands it to write_line, which writes and flushes. Result and retry lines share
 * add_event_and_extra and add_leaks, so a failed attempt and a final result have the same shape.
 * The reporter keeps no state between calls besides the terminal it owns; totals come from the
 * RunTally passed in. A write error is returned to the caller at once.
 */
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

// The processes a test left running, when there are some.
void add_leaks(JsonLine& line, const std::vector<LeakedProcess>& leaks) {
  // Without leaks the key is left out altogether, rather than written as an empty array.
  if (leaks.empty()) return;
  std::vector<JsonLine> items;
  for (const LeakedProcess& leak : leaks) {
    // The chained calls return a reference to the temporary, which would make push_back copy;
    // std::move turns it back into an rvalue. The temporary lives until the end of this statement,
    // so the reference stays valid.
    items.push_back(std::move(JsonLine()
                                  .number("pid", leak.pid)
                                  .text("program", platform::utf8_lossy(leak.program))
                                  .text("command_line", platform::utf8_lossy(leak.command_line))));
  }
  line.objects("leaks", items);
}

// min, median, p95 and max in seconds.
JsonLine& add_distribution(JsonLine& line, const Distribution& distribution) {
  // Returns the line it was given, so a caller can go on chaining or move the finished item out.
  return line.decimal("min", duration_seconds(distribution.min()))
      .decimal("median", duration_seconds(distribution.quantile(0.5)))
      .decimal("p95", duration_seconds(distribution.quantile(0.95)))
      .decimal("max", duration_seconds(distribution.max()));
}

// The event word (the outcome's, unless `event` names one) and the optional
// extra pair of a result line.
void add_event_and_extra(JsonLine& line, const TestCase& test, const TestOutcome& outcome,
                         std::optional<Duration> exec_time, std::string_view output, bool show_output,
                         std::string_view event = {}) {
  // The pairs come in a fixed order: event, exec_time, stdout, then what belongs to the outcome.
  // The type of the outcome selects the branches at compile time, while `event`, `exec_time` and
  // `output` are checked at run time.
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        // A given event word wins over the outcome's, so a retried attempt reads "retry" whatever
        // its failure was.
        if (!event.empty()) {
          line.word("event", event);
        } else if constexpr (std::is_same_v<T, outcome::Passed>) {
          line.word("event", "ok");
        } else if constexpr (std::is_same_v<T, outcome::Ignored>) {
          line.word("event", "ignored");
        } else {
          // Every outcome other than passed or ignored lands here. A benchmark would too, but
          // on_result writes its line before it gets this far.
          line.word("event", "failed");
        }
        if (exec_time) line.decimal("exec_time", duration_seconds(*exec_time));
        // A passed test's output is shown only on request; every other
        // outcome shows what it printed.
        const bool passed = std::is_same_v<T, outcome::Passed>;
        if (!output.empty() && (show_output || !passed)) line.text("stdout", platform::utf8_lossy(output));
        if constexpr (std::is_same_v<T, outcome::FailedWithMessage>) {
          line.text("message", o.message);
        } else if constexpr (std::is_same_v<T, outcome::Ignored>) {
          // The reason for ignoring belongs to the test case, not to the outcome, and the key is
          // missing when there is none.
          if (test.ignore_message) line.text("message", *test.ignore_message);
        } else if constexpr (std::is_same_v<T, outcome::TimeLimitExceeded>) {
          // A time limit failure carries no message, so this pair is what sets it apart from a
          // plain failure.
          line.word("reason", "time limit exceeded");
        }
      },
      outcome);
}

}  // namespace

JsonReporter::JsonReporter(std::unique_ptr<OutputTerminal> out) : out_(std::move(out)) {}

// Stops at the first error: after a failed write there is no flush, and the caller gets the
// write's error.
IoResult JsonReporter::write_line(const JsonLine& line) {
  // One request per line keeps lines whole on a shared standard output.
  if (auto written = out_->write_all(line.finish()); !written) return written;
  return out_->flush();
}

IoResult JsonReporter::on_discovery_start() {
  return write_line(JsonLine().word("type", "suite").word("event", "discovery"));
}

// Unlike a result line, a discovery line has the same keys for every test: a missing ignore
// message is written as an empty string.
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

// The total adds tests and benchmarks only; the ignored count is reported beside it and not added
// in.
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
  // The seed appears only for a shuffled run, so its absence tells a reader that no seed was
  // given.
  if (shuffle_seed) line.number("shuffle_seed", *shuffle_seed);
  return write_line(line);
}

IoResult JsonReporter::on_test_start(const TestRun& test) {
  return write_line(JsonLine().word("type", "test").word("event", "started").text("name", test.name()));
}

IoResult JsonReporter::on_timeout(const TestRun& test) {
  return write_line(JsonLine().word("type", "test").word("event", "timeout").text("name", test.name()));
}

// Writes one line per finished test. Benchmarks take their own path; all other outcomes share the
// helpers above.
IoResult JsonReporter::on_result(const TestCompletion& completion, const RunTally& tally) {
  const TestCase& test = *completion.test;
  const TestOutcome& outcome = completion.outcome;
  // Must come first: a benchmark line has type "bench" and figures in place of an event word, and
  // the shared helper would label it "failed".
  if (const auto* bench = std::get_if<outcome::Benchmarked>(&outcome)) {
    JsonLine line;
    line.word("type", "bench")
        .text("name", test.name.text)
        .decimal("median", bench->summary.median)
        .decimal("deviation", bench->summary.max - bench->summary.min);
    // Zero means there is no throughput to report, so the key is dropped.
    if (bench->mb_per_second != 0) line.number("mib_per_second", bench->mb_per_second);
    return write_line(line);
  }
  JsonLine line;
  line.word("type", "test").text("name", shown_name(completion));
  add_event_and_extra(line, test, outcome, completion.exec_time, completion.output, tally.show_output);
  add_leaks(line, completion.leaks);
  // A retried test says after how many attempts, and whether it was flaky.
  if (completion.attempt > 1) {
    // More than one attempt does not by itself mean flaky, so is_flaky decides; the number of
    // attempts is written either way.
    if (is_flaky(completion)) line.flag("flaky", true);
    line.number("attempts", completion.attempt);
  }
  return write_line(line);
}

// Reports an attempt that will be followed by another, with its number and the limit so that a
// reader can tell how many remain.
IoResult JsonReporter::on_retry(const TestCompletion& attempt, std::uint32_t max_attempts) {
  JsonLine line;
  line.word("type", "test").text("name", shown_name(attempt));
  // Passing false for show_output does not hide a failed attempt's output, since that flag matters
  // for passed tests only.
  add_event_and_extra(line, *attempt.test, attempt.outcome, attempt.exec_time, attempt.output, false,
                      "retry");
  line.number("attempt", attempt.attempt).number("max_attempts", max_attempts);
  add_leaks(line, attempt.leaks);
  return write_line(line);
}

// Writes the stress lines, then the suite line, and returns whether the run succeeded. A failed
// write ends it early with the error, so the suite line may then be missing.
IoValue<bool> JsonReporter::on_run_finish(const RunTally& tally) {
  // A stress run's figures, one line per test, before the suite's.
  for (const StressFigures& figures : tally.stress) {
    JsonLine stress;
    // The failure rate is a fraction here, not a percentage: 1 failure in 20 instances gives 0.05.
    // No instances give 0, which avoids a NaN that would be written as null.
    stress.word("type", "stress")
        .text("name", figures.name)
        .number("instances", figures.instances)
        .number("passed", figures.passed)
        .number("failed", figures.failed)
        .decimal("failure_rate", figures.instances == 0 ? 0.0
                                                        : static_cast<double>(figures.failed) /
                                                              static_cast<double>(figures.instances))
        .number("flaky", figures.flaky);
    add_distribution(stress, figures.time);
    if (!figures.durations.empty()) {
      std::vector<JsonLine> items;
      for (const auto& [name, distribution] : figures.durations) {
        JsonLine item;
        item.text("name", name).number("count", distribution.count());
        // add_distribution returns `item` itself, so the move empties it into the vector; it is
        // not used again in this round.
        items.push_back(std::move(add_distribution(item, distribution)));
      }
      stress.objects("durations", items);
    }
    if (auto written = write_line(stress); !written) return std::unexpected(written.error());
  }
  JsonLine line;
  line.word("type", "suite")
      .word("event", tally.succeeded() ? "ok" : "failed")
      .number("passed", tally.passed)
      .number("failed", tally.failed)
      .number("ignored", tally.ignored)
      .number("measured", tally.measured)
      .number("filtered_out", tally.filtered_out);
  // Both pairs are optional: the time is written only when the tally has one, and the flaky count
  // only when it is not zero.
  if (tally.exec_time) line.decimal("exec_time", duration_seconds(*tally.exec_time));
  if (tally.flaky_count != 0) line.number("flaky", tally.flaky_count);
  if (auto written = write_line(line); !written) return std::unexpected(written.error());
  return tally.succeeded();
}

// Takes seconds as doubles already, so no Duration conversion is needed here.
IoResult JsonReporter::on_merged_doctest_times(double total_seconds, double compile_seconds) {
  return write_line(JsonLine()
                        .word("type", "report")
                        .decimal("total_time", total_seconds)
                        .decimal("compilation_time", compile_seconds));
}

}  // namespace runner
