// The option rows. Multi-line help texts keep their line breaks; the usage
// lay-out re-flows each source line on its own.
#include "runner/options/option_table.hpp"

#include <array>

namespace runner {

namespace {

constexpr std::string_view REPORT_TIME_HELP =
    "Show execution time of each test.\n"
    "\n"
    "Threshold values for colorized output can be configured via\n"
    "`TESTRUN_TIME_UNIT`, `TESTRUN_TIME_INTEGRATION` and\n"
    "`TESTRUN_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse";

constexpr std::string_view ENSURE_TIME_HELP =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    "Threshold values for this option can be configured via\n"
    "`TESTRUN_TIME_UNIT`, `TESTRUN_TIME_INTEGRATION` and\n"
    "`TESTRUN_TIME_DOCTEST` environment variables.\n"
    "\n"
    "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.";

// A row for an option without a value. The empty hint and ValueKind::none belong together, as
// table_is_well_formed() checks, and Repetition::once makes a second occurrence an error in the
// tokeniser.
constexpr OptionSpec flag(std::string_view short_name, std::string_view long_name, std::string_view help) {
  return OptionSpec{short_name, long_name, "", help, ValueKind::none, Repetition::once, false};
}

// A row for an option that needs a value; its hint must not be empty, or the build fails at the
// static_assert. Repetition defaults to once, so a row has to ask for more: "skip" is the one that
// does.
constexpr OptionSpec valued(std::string_view short_name, std::string_view long_name, std::string_view hint,
                            std::string_view help, Repetition repetition = Repetition::once) {
  return OptionSpec{short_name, long_name, hint, help, ValueKind::required, repetition, false};
}

// A row's position is its identity: Opt::skip is 12 and the "skip" row has index 12. A row added,
// removed or moved here needs the same change in Opt, since two swapped rows would still compile
// and answer for each other. The size comes from Opt: a row too many does not compile, and a row
// too few leaves a default one at the end, without names, which the check below rejects. The last
// row is written out in full because neither helper sets the hidden flag.
constexpr std::array<OptionSpec, OPTION_COUNT> TABLE{{
    flag("", "include-ignored", "Run ignored and not ignored tests"),
    flag("", "ignored", "Run only ignored tests"),
    flag("", "force-run-in-process",
         "Force tests to run inside the test process when panics abort the process"),
    flag("", "exclude-should-panic", "Exclude tests that are expected to panic"),
    flag("", "test", "Run tests and not benchmarks"),
    flag("", "bench", "Run benchmarks instead of tests"),
    flag("", "list", "List all tests and benchmarks"),
    flag("", "fail-fast", "Don't start new tests after the first failure"),
    flag("h", "help", "Display this message"),
    valued("", "logfile", "PATH", "Write logs to the specified file (deprecated)"),
    flag("", "no-capture", "don't capture stdout/stderr of each task, allow printing directly"),
    valued("", "test-threads", "n_threads", "Number of threads used for running tests in parallel"),
    valued("", "skip", "FILTER",
           "Skip tests whose names contain FILTER (this flag can be used multiple times)",
           Repetition::repeatable),
    flag("q", "quiet", "Display one character per test instead of one line. Alias to --format=terse"),
    flag("", "exact", "Exactly match filters rather than by substring"),
    valued("", "color", "auto|always|never",
           "Configure coloring of output:\n"
           "    auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
           "    always = always colorize output;\n"
           "    never  = never colorize output;\n"),
    valued("", "format", "pretty|terse|json|junit",
           "Configure formatting of output:\n"
           "    pretty = Print verbose output;\n"
           "    terse  = Display one character per test;\n"
           "    json   = Output a json document;\n"
           "    junit  = Output a JUnit document"),
    flag("", "show-output", "Show captured stdout of successful tests"),
    valued("Z", "", "unstable-options",
           "Enable nightly-only flags:\n"
           "    unstable-options = Allow use of experimental features"),
    flag("", "report-time", REPORT_TIME_HELP),
    flag("", "ensure-time", ENSURE_TIME_HELP),
    flag("", "shuffle", "Run tests in random order"),
    valued("", "shuffle-seed", "SEED",
           "Run tests in random order; seed the random number generator with SEED"),
    OptionSpec{"", "nocapture", "", "Deprecated, use `--no-capture`", ValueKind::none, Repetition::once,
               true},
}};

// Names must be unambiguous for the tokeniser: a short name of one
// character, a long name of two or more, and at least one of them per row.
constexpr bool table_is_well_formed() {
  for (const OptionSpec& row : TABLE) {
    if (row.short_name.empty() && row.long_name.empty()) return false;
    // The tokeniser looks up short names one character at a time, so a longer one could never
    // match.
    if (row.short_name.size() > 1) return false;
    // A one-character name is searched among the short names even after two dashes, so a long name
    // of that length could not be found.
    if (row.long_name.size() == 1) return false;
    // The hint must be empty exactly when no value is taken. A flag with the hint "PATH" fails as
    // true against false, a valued row without a hint as false against true.
    if ((row.value == ValueKind::none) != row.hint.empty()) return false;
  }
  return true;
}
// Evaluated at compile time, so a bad row stops the build instead of surfacing as an option that
// cannot be given.
static_assert(table_is_well_formed(), "malformed option table row");

}  // namespace

// The array has static storage, so the span and the texts it leads to stay valid for the whole
// process.
std::span<const OptionSpec> option_table() { return TABLE; }

}  // namespace runner
