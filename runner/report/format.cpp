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
  std::string digits = fixed_decimals(whole, 0);
  if (digits.size() < min_width) digits.insert(0, min_width - digits.size(), '0');
  return digits;
}

}  // namespace

double duration_seconds(Duration time) noexcept {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time);
  const auto nanos = time - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

std::string fixed_decimals(double value, int decimals) {
  // 309 integer digits for the largest double, the point, the decimals, a sign.
  std::array<char, 400> buffer{};
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return "?";
  return std::string(buffer.data(), end);
}

std::string format_test_time(Duration time) { return fixed_decimals(duration_seconds(time), 3) + "s"; }

std::string format_run_time(Duration time) { return fixed_decimals(duration_seconds(time), 2) + "s"; }

std::string thousands_separated(double n) {
  // Negative, infinite or NaN values cannot be split into groups; show them as
  // they are rather than invent digits.
  if (!std::isfinite(n) || n < 0) return fixed_decimals(n, 2);
  std::string text;
  bool group_written = false;
  for (const double base : {1e9, 1e6, 1e3}) {
    const double group = std::floor(n / base);
    if (group_written || group >= 1) {
      text += whole_digits(group, group_written ? 3 : 0);
      text += ',';
      group_written = true;
    }
    n = std::fmod(n, base);
  }
  std::string rest = fixed_decimals(n, 2);
  if (group_written && rest.size() < 6) rest.insert(0, 6 - rest.size(), '0');
  return text + rest;
}

std::string bench_summary_text(const outcome::Benchmarked& bench) {
  std::string median = thousands_separated(bench.summary.median);
  if (median.size() < 14) median.insert(0, 14 - median.size(), ' ');
  std::string text =
      median + " ns/iter (+/- " + thousands_separated(bench.summary.max - bench.summary.min) + ")";
  if (bench.mb_per_second != 0) text += " = " + std::to_string(bench.mb_per_second) + " MB/s";
  return text;
}

std::string_view test_mode(const TestCase& test) noexcept {
  if (test.ignore) return {};
  if (test.panic_expectation.kind != PanicExpectation::Kind::no) return "should panic";
  if (test.compile_fail) return "compile fail";
  if (test.compile_only) return "compile";
  return {};
}

std::string padded_name(const TestName& name, std::size_t name_width) {
  std::string text = name.text;
  if (name.alignment == NameAlignment::pad_on_right && text.size() < name_width)
    text.append(name_width - text.size(), ' ');
  return text;
}

std::string test_name_prefix(const TestCase& test, std::size_t name_width) {
  std::string prefix = "test " + padded_name(test.name, name_width);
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
  const std::string title = "\n" + std::string(heading) + ":\n";
  std::string outputs;
  std::vector<std::string_view> names;
  names.reserve(entries.size());
  for (const TestWithOutput& entry : entries) {
    names.push_back(entry.name);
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

}  // namespace runner
