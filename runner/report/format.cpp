/*
 * Builds the strings that reports print: durations, grouped nanoseconds, test-name prefixes, and
 * the sections that close a run. Time values pass through duration_seconds to fixed_decimals, and
 * the small formatters differ only in the number of decimals. The larger texts are assembled from
 * these pieces, repetition_sections being the widest: it joins build_section, count_phrase,
 * failure_rate_text and distribution_text. The functions share no state and write nothing; they
 * return text for the caller to print.
 */
#include "runner/report/format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "platform/utf8.hpp"

namespace runner {

std::string leak_line(const LeakedProcess& leak) {
  return "leaked process " + leaked_process_text(leak) + ", ended\n";
}
namespace {

// Digits of a finite, non-negative whole value, printed from the double so
// that no conversion to an integer type can overflow.
std::string whole_digits(double whole, std::size_t min_width) {
  // Zero decimals gives digits without a point; with min_width 3, 5 becomes "005", while a longer
  // number keeps all its digits.
  std::string digits = fixed_decimals(whole, 0);
  if (digits.size() < min_width) digits.insert(0, min_width - digits.size(), '0');
  return digits;
}

}  // namespace

double duration_seconds(Duration time) noexcept {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time);
  // Splitting first keeps the whole seconds exact: 1.5 s gives whole = 1 and nanos = 500000000, so
  // 1 + 0.5. The division by 1e9 relies on Duration counting nanoseconds.
  const auto nanos = time - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

std::string fixed_decimals(double value, int decimals) {
  // 309 integer digits for the largest double, the point, the decimals, a sign.
  std::array<char, 400> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  // The only error here is a full buffer, which takes far more decimals than the callers in this
  // file ask for (at most six).
  if (ec != std::errc{}) return "?";
  return std::string(buffer.data(), end);
}

std::string format_test_time(Duration time) { return fixed_decimals(duration_seconds(time), 3) + "s"; }

std::string format_run_time(Duration time) { return fixed_decimals(duration_seconds(time), 2) + "s"; }

// Peels off one group per base and keeps the remainder: 1005.25 skips 1e9 and 1e6, writes "1,",
// leaves 5.25 and pads it to "005.25". The top group is not split again, so 1e12 starts with
// "1000,".
std::string thousands_separated(double n) {
  // Negative, infinite or NaN values cannot be split into groups; show them as
  // they are rather than invent digits.
  if (!std::isfinite(n) || n < 0) return fixed_decimals(n, 2);
  std::string text;
  bool group_written = false;
  for (const double base : {1e9, 1e6, 1e3}) {
    const double group = std::floor(n / base);
    // Once a higher group is out, a zero group must still be written, or the digits would shift:
    // 1000005 gives "1," then "000," then "005.00".
    if (group_written || group >= 1) {
      text += whole_digits(group, group_written ? 3 : 0);
      text += ',';
      group_written = true;
    }
    n = std::fmod(n, base);
  }
  std::string rest = fixed_decimals(n, 2);
  // Six characters are three integer digits, the point and two decimals; without a leading group
  // the rest stays unpadded.
  if (group_written && rest.size() < 6) rest.insert(0, 6 - rest.size(), '0');
  return text + rest;
}

std::string bench_summary_text(const outcome::Benchmarked& bench) {
  std::string median = thousands_separated(bench.summary.median);
  // Right-aligns the median in 14 columns, so "5.25" gets ten blanks; a longer median is not cut.
  if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
  std::string text =
      median + " ns/iter (+/- " + thousands_separated(bench.summary.max - bench.summary.min) + ")";
  if (bench.mb_per_second != 0) text += " = " + std::to_string(bench.mb_per_second) + " MB/s";
  return text;
}

std::string_view test_mode(const TestCase& test) noexcept {
  // The order decides when several flags are set: an ignored test shows no mode at all, and an
  // expected panic wins over both compile modes.
  if (test.ignore) return {};
  if (test.panic_expectation.kind != PanicExpectation::Kind::no) return "should panic";
  if (test.compile_fail) return "compile fail";
  if (test.compile_only) return "compile";
  return {};
}

std::string padded_name(const TestName& name, std::size_t name_width) {
  std::string text = name.text;
  // The width is counted in bytes, and a name already at or past it is left as it is.
  if (name.alignment == NameAlignment::pad_on_right && text.size() < name_width)
    text.append(name_width - text.size(), ' ');
  return text;
}

std::string test_name_prefix(const TestCase& test, std::size_t name_width, std::uint32_t instance) {
  // A numbered stress instance takes its name from shown_name and gets no padding; 0 means the
  // test is not such an instance.
  std::string prefix =
      "test " + (instance == 0 ? padded_name(test.name, name_width) : shown_name(test, instance));
  const std::string_view mode = test_mode(test);
  if (!mode.empty()) {
    prefix += " - ";
    prefix += mode;
  }
  return prefix + " ... ";
}

std::string count_phrase(std::size_t count, std::string_view word) {
  std::string text = std::to_string(count) + " " + std::string(word);
  if (count != 1) text += 's';
  return text;
}

std::string build_section(std::string_view heading, const std::vector<TestWithOutput>& entries) {
  // The title is used twice, above the outputs and above the names. One listed entry "a" with
  // output "x" under "flaky" gives "\nflaky:\n\n---- a stdout ----\nx\n\nflaky:\n    a\n".
  const std::string title = "\n" + std::string(heading) + ":\n";
  std::string outputs;
  // These views point into the entries' names, so `entries` must stay unchanged until the section
  // is built.
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const TestWithOutput& entry : entries) {
    // Listing comes before the output check, so a silent entry is still named, and an unlisted one
    // can still show its output.
    if (entry.listed) names.push_back(entry.name);
    if (entry.output.empty()) continue;
    outputs += "---- " + entry.name + " stdout ----\n";
    outputs += platform::utf8_lossy(entry.output);
    outputs += '\n';
  }
  std::sort(names.begin(), names.end());  // string_view compares bytes as unsigned char

  std::string section = title;
  if (!outputs.empty()) section += "\n" + outputs;
  section += title;
  for (const std::string_view name : names) {
    section += "    ";
    section += name;
    section += '\n';
  }
  return section;
}

std::string format_stress_time(Duration time) { return fixed_decimals(duration_seconds(time), 6) + "s"; }

std::string distribution_text(const Distribution& distribution) {
  return "min " + format_stress_time(distribution.min()) + ", median " +
         format_stress_time(distribution.quantile(0.5)) + ", p95 " +
         format_stress_time(distribution.quantile(0.95)) + ", max " + format_stress_time(distribution.max());
}

std::string failure_rate_text(const StressFigures& figures) {
  // A test without instances counts as 0 percent instead of dividing by zero; 1 failure in 20
  // gives "5.00%".
  const double rate = figures.instances == 0 ? 0.0
                                             : 100.0 * static_cast<double>(figures.failed) /
                                                   static_cast<double>(figures.instances);
  return fixed_decimals(rate, 2) + "%";
}

std::string repetition_sections(const RunTally& tally) {
  std::string text;
  if (!tally.flaky.empty()) text += build_section("flaky", tally.flaky);
  // flaky_count can exceed the listed entries; the note then gives the full number, so that the
  // list is not taken as complete.
  const auto listed = static_cast<std::size_t>(
      std::count_if(tally.flaky.begin(), tally.flaky.end(), [](const auto& entry) { return entry.listed; }));
  if (tally.flaky_count > listed) {
    text += "\nnote: " + std::to_string(tally.flaky_count) + " flaky instances, the first listed above\n";
  }
  if (tally.dropped_outputs != 0) {
    // count_phrase adds its "s" at the end of the whole phrase: 3 gives "3 more failed instances".
    text += "\nnote: the output of " + count_phrase(tally.dropped_outputs, "more failed instance") +
            " was not kept\n";
  }
  if (!tally.stress.empty()) {
    text += "\nstress summary:\n";
    for (const StressFigures& figures : tally.stress) {
      text += "    " + figures.name + ": " + count_phrase(figures.instances, "instance") + ", " +
              std::to_string(figures.passed) + " passed, " + std::to_string(figures.failed) + " failed (" +
              failure_rate_text(figures) + "), " + std::to_string(figures.flaky) + " flaky; time " +
              distribution_text(figures.time) + "\n";
      for (const auto& [name, distribution] : figures.durations) {
        text += "        " + name + ": " + count_phrase(distribution.count(), "value") + "; " +
                distribution_text(distribution) + "\n";
      }
    }
  }
  return text;
}

}  // namespace runner
