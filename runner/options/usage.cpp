// Builds and prints the usage text.
#include "runner/options/usage.hpp"

#include "platform/console.hpp"
#include "runner/core/blanks.hpp"
#include "runner/options/option_table.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

namespace {

constexpr std::size_t NAME_COLUMN = 24;
// Together with the name column this keeps an entry's help lines within 78 columns, unless a
// single word is longer than the width.
constexpr std::size_t HELP_WIDTH = 54;

// Printed as it stands, without wrapping. The last option entry already ends its line, so the two
// leading newlines give two blank lines.
constexpr std::string_view CLOSING_TEXT =
    "\n\n"
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n"
    "    `TestFn` - Declares a test: a function without arguments that\n"
    "                       returns nothing or a failure text.\n"
    "    `BenchFn` - Declares a benchmark: a function that takes one\n"
    "                       argument (runner::Bencher&) to measure its work.\n"
    "    `PanicExpectation::yes` - The test passes only if its body panics. With\n"
    "                        `PanicExpectation::yes_with_message(\"foo\")` the\n"
    "                        panic message must also contain the given text.\n"
    "    `ignore` - When a test row sets it, the runner skips the test\n"
    "                       during normal runs. Running with --ignored or\n"
    "                       --include-ignored will run these tests.\n";

// Builds one entry without its final newline, which usage_text adds. For short name `h`, long name
// `help` and no hint, the left part is `    -h, --help `, 15 bytes, and 9 blanks pad it to the
// help column.
std::string entry_for(const OptionSpec& row, bool table_has_short_names) {
  std::string line = "    ";
  if (!row.short_name.empty()) {
    line += "-";
    line += row.short_name;
    line += row.long_name.empty() ? " " : ", ";
  } else if (table_has_short_names) {
    // Stands in for the four characters of `-x, `, so that long names line up whether or not a row
    // has a short name.
    line += "    ";
  }
  if (!row.long_name.empty()) {
    line += "--";
    line += row.long_name;
    line += " ";
  }
  line += row.hint;

  const std::string indent(NAME_COLUMN, ' ');
  // At 24 bytes or more there is no room for a separating blank, so the help starts on a line of
  // its own; 23 bytes still fit, with one blank of padding.
  if (line.size() >= NAME_COLUMN) {
    line += "\n" + indent;
  } else {
    line.append(NAME_COLUMN - line.size(), ' ');
  }
  const std::vector<std::string> help = wrap_help(row.help, HELP_WIDTH);
  for (std::size_t i = 0; i < help.size(); ++i) {
    if (i > 0) line += "\n" + indent;
    line += help[i];
  }
  return line;
}

}  // namespace

// The outer loop takes one source line at a time and the inner one packs its words, so words from
// different source lines are never joined. At width 10, `aa bb` followed by a line `cccccc dddddd`
// gives three lines: the first is kept, and the second splits because 6 + 1 + 6 exceeds 10.
std::vector<std::string> wrap_help(std::string_view help, std::size_t width) {
  std::vector<std::string> lines;
  std::string_view rest = trim_blanks(help);
  if (rest.empty()) return lines;
  for (;;) {
    const std::size_t end = rest.find('\n');
    // On the last line `end` is npos, and substr then takes everything that is left.
    const std::string_view source = rest.substr(0, end);
    std::string current;
    std::size_t at = 0;
    while (at < source.size()) {
      while (at < source.size() && is_blank(source[at])) ++at;
      std::size_t stop = at;
      while (stop < source.size() && !is_blank(source[stop])) ++stop;
      // Only blanks were left on this source line; going on with an empty word would append a
      // stray space.
      if (stop == at) break;
      const std::string_view word = source.substr(at, stop - at);
      at = stop;
      const std::size_t joined = current.size() + (current.empty() ? 0 : 1) + word.size();
      // A line of exactly `width` bytes is still accepted. The test for a non-empty line keeps an
      // over-long word from pushing an empty line ahead of itself.
      if (!current.empty() && joined > width) {
        lines.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before it is filled
        // again.
        current.clear();
      }
      if (!current.empty()) current += ' ';
      current += word;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

std::string usage_text(std::string_view program_name) {
  const auto table = option_table();
  bool has_short_names = false;
  // Hidden rows count here too, so a short name on a hidden row is enough to reserve the column.
  for (const OptionSpec& row : table) has_short_names |= !row.short_name.empty();

  std::string text = "Usage: ";
  text += program_name;
  text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
  for (const OptionSpec& row : table) {
    if (row.hidden) continue;
    text += entry_for(row, has_short_names);
    text += '\n';
  }
  text += CLOSING_TEXT;
  return text;
}

void print_usage(std::string_view program_name) {
  // Best effort: a closed standard output leaves nothing better to do.
  (void)platform::write_stdout(usage_text(program_name));
}

}  // namespace runner
