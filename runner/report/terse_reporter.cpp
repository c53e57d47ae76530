/*
 * Prints a run as a stream of one-character marks, broken into lines by a progress suffix.
 * write_result picks the form for each outcome: passing and ignored tests go through write_mark,
 * which counts them and ends a full line, while failures and retries first close a line that holds
 * marks. column_ tells whether there is such a line, and results_ and total_ supply the suffix.
 * on_run_start has to come before the results, because it sets total_.
 */
#include "runner/report/terse_reporter.hpp"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "runner/report/format.hpp"

namespace runner {
namespace {

// The progress suffix follows the mark that leaves column at 87 more than a
// multiple of this, so a line holds 87 marks.
constexpr std::size_t LINE_PERIOD = 88;

}  // namespace

TerseReporter::TerseReporter(std::unique_ptr<OutputTerminal> out, bool colour, std::size_t name_width,
                             bool multithreaded)
    : out_(std::move(out)), writer_(*out_, colour), name_width_(name_width), multithreaded_(multithreaded) {}

IoResult TerseReporter::on_test_discovered(const TestCase& test, std::string_view kind) {
  return writer_.discovered(test, kind);
}

IoResult TerseReporter::on_run_start(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
  total_ = count;
  return writer_.run_start(count, shuffle_seed);
}

IoResult TerseReporter::on_test_start(const TestRun& test) {
  // Only a benchmark run serially announces itself: its result line follows.
  if (multithreaded_ || test.test->name.alignment != NameAlignment::pad_on_right) return {};
  // A multithreaded run leaves this prefix to write_result, which writes it together with the
  // benchmark's figures.
  return writer_.plain(test_name_prefix(*test.test, name_width_));
}

IoResult TerseReporter::on_timeout(const TestRun& test) { return writer_.timeout(test); }

// Ends the current line of marks, whether full or cut short. With 87 results out of 200 it appends
// " 87/200" and a line feed. column_ is reset here, so callers need not do it.
IoResult TerseReporter::write_progress() {
  column_ = 0;
  return writer_.plain(" " + std::to_string(results_) + "/" + std::to_string(total_) + "\n");
}

IoResult TerseReporter::write_mark(std::string_view mark, std::uint32_t colour) {
  // The counters move only after the mark was written, so a failed write is not counted.
  if (auto written = writer_.coloured(mark, colour); !written) return written;
  ++results_;
  ++column_;
  // The 87th mark makes column_ 87, and 87 % 88 is 87, so the suffix follows it and column_
  // returns to 0. After the 86th nothing is added.
  if (column_ % LINE_PERIOD == LINE_PERIOD - 1) return write_progress();
  return {};
}

IoResult TerseReporter::on_result(const TestCompletion& completion, const RunTally& /*tally*/) {
  writer_.begin_line();
  IoResult written = write_result(completion);
  // The leaks of the test follow its mark, on lines of their own.
  const std::vector<LeakedProcess>& leaks = completion.leaks;
  // Closes the line of marks before the first leak. If the mark was the 87th, write_mark has
  // already done so and column_ is 0, so no second suffix appears.
  if (written && !leaks.empty() && column_ != 0) written = write_progress();
  for (const LeakedProcess& leak : leaks) {
    if (written) written = writer_.plain(leak_line(leak));
  }
  const IoResult ended = writer_.end_line();
  return written ? ended : written;
}

// Leaves results_ alone, so a test that fails twice and then passes counts once. With 3 marks
// written in a run of 10, a retry first ends their line with " 3/10".
IoResult TerseReporter::on_retry(const TestCompletion& attempt, std::uint32_t max_attempts) {
  writer_.begin_line();
  // On a line of its own, like a failure, but no result yet.
  IoResult written = column_ != 0 ? write_progress() : IoResult{};
  if (written) written = writer_.plain(shown_name(attempt) + " --- ");
  if (written) written = writer_.coloured("FAILED", colour::RED);
  if (written) written = writer_.plain(", retrying (" + attempt_text(attempt.attempt, max_attempts) + ")\n");
  for (const LeakedProcess& leak : attempt.leaks) {
    if (written) written = writer_.plain(leak_line(leak));
  }
  const IoResult ended = writer_.end_line();
  return written ? ended : written;
}

IoResult TerseReporter::write_result(const TestCompletion& completion) {
  const TestCase& test = *completion.test;
  const TestOutcome& outcome = completion.outcome;
  return std::visit(
      [&](const auto& o) -> IoResult {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, outcome::Passed>) {
          return write_mark(".", colour::GREEN);
        } else if constexpr (std::is_same_v<T, outcome::Ignored>) {
          return write_mark("i", colour::YELLOW);
        } else if constexpr (std::is_same_v<T, outcome::Benchmarked>) {
          // In a serial run on_test_start has already written the name.
          if (multithreaded_) {
            if (auto written = writer_.plain(test_name_prefix(test, name_width_)); !written) return written;
          }
          if (auto written = writer_.coloured("bench", colour::CYAN); !written) return written;
          return writer_.plain(": " + bench_summary_text(o) + "\n");
        } else {
          // Failures always start on a line of their own.
          if (column_ != 0) {
            if (auto written = write_progress(); !written) return written;
          }
          // Counted after the progress suffix, which therefore covers only earlier results: with 4
          // marks in a run of 10 the line ends in " 4/10", and this failure becomes the fifth
          // result.
          ++results_;
          if (auto written = writer_.plain(shown_name(completion) + " --- "); !written) return written;
          if (auto written = writer_.coloured("FAILED", colour::RED); !written) return written;
          return writer_.plain("\n");
        }
      },
      outcome);
}

IoValue<bool> TerseReporter::on_run_finish(const RunTally& tally) {
  std::string sections;
  if (tally.show_output) sections += build_section("successes", tally.successes);
  // Time-limit failures get no section of their own in this format.
  if (tally.failed != 0) sections += build_section("failures", tally.failures);
  sections += repetition_sections(tally);
  if (!sections.empty()) {
    if (auto written = writer_.plain(sections); !written) return std::unexpected(written.error());
  }
  if (auto written = writer_.summary(tally); !written) return std::unexpected(written.error());
  // A lone ignored test shows only an "i", so its reason is spelled out after the summary. The
  // size check comes before front(), which must not be called on an empty list.
  if (total_ == 1 && tally.ignores.size() == 1 && tally.ignores.front().ignore_message) {
    const TestWithOutput& only = tally.ignores.front();
    if (auto written =
            writer_.plain("test: " + only.name + ", ignore_message: " + *only.ignore_message + "\n\n");
        !written)
      return std::unexpected(written.error());
  }
  return tally.succeeded();
}

IoResult TerseReporter::on_merged_doctest_times(double total_seconds, double compile_seconds) {
  return writer_.merged_doctest_times(total_seconds, compile_seconds);
}

}  // namespace runner
