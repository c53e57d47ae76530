// The command line against the resulting RunOptions or refusal text, with an
// injected environment and captured output streams.
#include <map>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "runner/core/panic.hpp"
#include "runner/options/parse_options.hpp"
#include "runner/options/usage.hpp"

namespace runner {

// Readable failure output for whole-record comparisons.
void PrintTo(const RunOptions& o, std::ostream* os) {
  // Quoting the items keeps an empty string or a trailing space visible, so a filter list holding
  // "" prints differently from an empty list.
  auto list = [&](const std::vector<std::string>& items) {
    *os << "[";
    for (const auto& item : items) *os << "'" << item << "' ";
    *os << "]";
  };
  *os << "{list=" << o.list << " filters=";
  list(o.filters);
  *os << " exact=" << o.exact << " skip=";
  list(o.skip);
  *os << " ignored_mode=" << static_cast<int>(o.ignored_mode)
      << " exclude_should_panic=" << o.exclude_should_panic << " run_tests=" << o.run_tests
      << " run_benchmarks=" << o.run_benchmarks << " force_run_in_process=" << o.force_run_in_process
      << " fail_fast=" << o.fail_fast << " log_file=" << o.log_file.value_or("<none>")
      << " no_capture=" << o.no_capture << " show_output=" << o.show_output
      << " color=" << static_cast<int>(o.color) << " format=" << static_cast<int>(o.format)
      << " shuffle=" << o.shuffle
      << " shuffle_seed=" << (o.shuffle_seed ? std::to_string(*o.shuffle_seed) : "<none>")
      << " test_threads=" << (o.test_threads ? std::to_string(*o.test_threads) : "<none>")
      << " time_limits=" << (o.time_limits ? "set" : "<none>") << " ensure_time=" << o.ensure_time << "}";
}

namespace {

using Env = std::map<std::string, std::string>;
using Expected = std::variant<RunOptions, UsageShown, std::string>;

// Being set is what counts for this variable, not its value: one row below sets it to an empty
// string and the unstable options are still accepted.
constexpr const char* UNLOCK = "TESTRUN_UNSTABLE";
// This environment alone opens nothing. The command line must also carry -Z unstable-options,
// which is why --format=junit is still refused in the row that has this environment but no -Z.
const Env UNLOCKED{{UNLOCK, "1"}};
constexpr const char* LOGFILE_WARNING = "warning: `--logfile` is deprecated";

// Starts from a default RunOptions and applies the edit, so a row names just the fields that its
// command line changes, and the comparison still covers the untouched ones.
template <class Edit>
RunOptions with(Edit edit) {
  RunOptions options;
  edit(options);
  return options;
}

// Builds the refusal for a gated flag, option or format. The caller passes the subject with its
// article and quotes, as in `The "shuffle" flag`, because the wording differs between flags,
// options and formats.
std::string nightly(const std::string& what) {
  return what + " is only accepted on the nightly compiler with -Z unstable-options";
}

// The limits expected when timing is asked for and no time variable is set. The three pairs are
// filled by position, so their order has to follow the member order of TimeLimits.
TimeLimits default_limits() {
  using std::chrono::milliseconds;
  return TimeLimits{{milliseconds(50), milliseconds(100)},
                    {milliseconds(500), milliseconds(1000)},
                    {milliseconds(500), milliseconds(1000)}};
}

// One row of the big table. The alternative held by expected selects the checks: a string is the
// refusal text, UsageShown means help was printed, and RunOptions is compared as a whole record.
struct ParseCase {
  std::vector<std::string> args;  // after the program name
  Env env;
  Expected expected;
  std::string expected_err;  // what goes to standard error
};

// Everything a single parse produces: the returned value or refusal text, and the bytes sent to
// each of the two streams.
struct Outcome {
  std::expected<ParsedOptions, std::string> result;
  std::string out;
  std::string err;
};

// Runs parse_run_options on the arguments with a map in place of the process environment and
// strings in place of the output streams. A panic is not caught here and passes on to the calling
// test.
Outcome parse(const std::vector<std::string>& args, const Env& env, bool with_program = true) {
  std::vector<std::string> full;
  // The first element is the program name, which the usage text repeats; leaving it out gives the
  // parser a completely empty list.
  if (with_program) full.push_back("prog");
  full.insert(full.end(), args.begin(), args.end());
  // The outcome must exist before the call, because the sinks append to its strings. Its result
  // starts as an error that matches no row.
  Outcome outcome{std::unexpected(std::string("not run")), {}, {}};
  // A missing name gives nullopt while a variable set to an empty string gives "". The rows rely
  // on the difference: an empty TESTRUN_SHUFFLE turns shuffling on, an absent one does not.
  const EnvLookup lookup = [&env](const std::string& name) -> std::optional<std::string> {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  // The sinks append rather than assign, so output that arrives in several pieces is compared as
  // one text.
  const OutputSinks sinks{[&](std::string_view bytes) { outcome.out += bytes; },
                          [&](std::string_view bytes) { outcome.err += bytes; }};
  outcome.result = parse_run_options(full, lookup, sinks);
  return outcome;
}

// Brackets mark where each argument starts and ends. The arguments "--test-threads" and " 4"
// become "[--test-threads] [ 4] ", which shows the leading space that makes the row a refusal.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) text += "[" + arg + "] ";
  return text;
}

// Covers the accepted forms, the refusal texts and, through rows with several mistakes, the order
// in which the parser checks things. Moving a check in the parser can therefore change which
// refusal a row sees, even if each check still works by itself.
TEST(ParseRunOptions, TableOfCommandLines) {
  // Limits are tested on both sides where they matter: 18446744073709551615, the largest 64-bit
  // value, is accepted as a thread count, and the next number is refused as too large. Some rows
  // set a malformed variable and still expect defaults, which proves that it is not read in that
  // situation.
  const std::vector<ParseCase> cases = {
      // Defaults and free arguments.
      {{}, {}, RunOptions{}, ""},
      {{"seed", "--exact", "broker"},
       {},
       with([](RunOptions& o) {
         // Free arguments may stand on either side of an option, and they keep their order.
         o.filters = {"seed", "broker"};
         o.exact = true;
       }),
       ""},
      {{"--", "--list", "-q"},
       {},
       with([](RunOptions& o) {
         // After the first "--" nothing is treated as an option. A second "--" is then an ordinary
         // filter, as the next row shows.
         o.filters = {"--list", "-q"};
       }),
       ""},
      {{"--", "--"}, {}, with([](RunOptions& o) { o.filters = {"--"}; }), ""},
      {{"-"}, {}, with([](RunOptions& o) { o.filters = {"-"}; }), ""},
      {{""}, {}, with([](RunOptions& o) { o.filters = {""}; }), ""},

      // Help wins over everything but a tokenising error.
      {{"--help"}, {}, UsageShown{}, ""},
      {{"--h"}, {}, UsageShown{}, ""},
      {{"-qh"}, {}, UsageShown{}, ""},
      {{"--help", "--format=xml"}, {}, UsageShown{}, ""},
      {{"--help", "--bogus"}, {}, std::string("Unrecognized option: 'bogus'"), ""},
      {{"--help", "--list=1"}, {}, std::string("Option 'list' does not take an argument"), ""},

      // Tokenising errors.
      {{"--bogus=1"}, {}, std::string("Unrecognized option: 'bogus'"), ""},
      {{"-hx"}, {}, std::string("Unrecognized option: 'x'"), ""},
      {{"-\xc3\xa9"}, {}, std::string("Unrecognized option: '\xc3\xa9'"), ""},
      {{"--=x"}, {}, std::string("Unrecognized option: ''"), ""},
      {{"--HELP"}, {}, std::string("Unrecognized option: 'HELP'"), ""},
      {{"--list=1"}, {}, std::string("Option 'list' does not take an argument"), ""},
      {{"--h=1"}, {}, std::string("Option 'h' does not take an argument"), ""},
      {{"--test-threads"}, {}, std::string("Argument to option 'test-threads' missing"), ""},
      {{"-Z"}, UNLOCKED, std::string("Argument to option 'Z' missing"), ""},
      {{"-h", "--help"}, {}, std::string("Option 'help' given more than once"), ""},
      {{"-Za", "-Zb"}, UNLOCKED, std::string("Option 'Z' given more than once"), ""},
      {{"--exact", "--exact"}, {}, std::string("Option 'exact' given more than once"), ""},
      {{"--nocapture", "--nocapture"}, {}, std::string("Option 'nocapture' given more than once"), ""},
      // The first error from the left ends tokenising; repetition is checked last.
      {{"--list", "--list", "--bogus"}, {}, std::string("Unrecognized option: 'bogus'"), ""},

      // Values are taken whatever they look like.
      {{"--skip", "--exact"}, {}, with([](RunOptions& o) { o.skip = {"--exact"}; }), ""},
      {{"--skip", "a", "--skip=b"},
       {},
       with([](RunOptions& o) {
         // --skip may be repeated, unlike --exact or -Z, and both ways of writing the value add to
         // the same list in command-line order.
         o.skip = {"a", "b"};
       }),
       ""},
      {{"--format", "--list"},
       {},
       std::string("argument for --format must be pretty, terse, json or junit (was --list)"),
       ""},

      // Thread counts and the number syntax.
      {{"--test-threads", "+4"}, {}, with([](RunOptions& o) { o.test_threads = 4; }), ""},
      {{"--test-threads=18446744073709551615"},
       {},
       with([](RunOptions& o) { o.test_threads = 18446744073709551615ULL; }),
       ""},
      {{"--test-threads", "0"}, {}, std::string("argument for --test-threads must not be 0"), ""},
      {{"--test-threads", "+0"}, {}, std::string("argument for --test-threads must not be 0"), ""},
      {{"--test-threads", "00"}, {}, std::string("argument for --test-threads must not be 0"), ""},
      {{"--test-threads", "-1"},
       {},
       std::string("argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
       ""},
      {{"--test-threads", "+"},
       {},
       std::string("argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
       ""},
      {{"--test-threads", " 4"},
       {},
       std::string("argument for --test-threads must be a number > 0 (error: invalid digit found in string)"),
       ""},
      {{"--test-threads="},
       {},
       std::string("argument for --test-threads must be a number > 0 (error: cannot parse integer from empty "
                   "string)"),
       ""},
      {{"--test-threads", "18446744073709551616"},
       {},
       std::string("argument for --test-threads must be a number > 0 (error: number too large to fit in "
                   "target type)"),
       ""},

      // Report format and colour; values are case-sensitive.
      {{"-q"}, {}, with([](RunOptions& o) { o.format = ReportFormat::Terse; }), ""},
      {{"--quiet"}, {}, with([](RunOptions& o) { o.format = ReportFormat::Terse; }), ""},
      {{"-q", "--format", "pretty"}, {}, RunOptions{}, ""},
      {{"--format=terse"}, {}, with([](RunOptions& o) { o.format = ReportFormat::Terse; }), ""},
      {{"--format", "Pretty"},
       {},
       std::string("argument for --format must be pretty, terse, json or junit (was Pretty)"),
       ""},
      {{"--color", "never"}, {}, with([](RunOptions& o) { o.color = ColorChoice::Never; }), ""},
      {{"--color=always"}, {}, with([](RunOptions& o) { o.color = ColorChoice::Always; }), ""},
      {{"--color", "Always"},
       {},
       std::string("argument for --color must be auto, always, or never (was Always)"),
       ""},
      {{"--color="}, {}, std::string("argument for --color must be auto, always, or never (was )"), ""},

      // Unstable gate.
      {{"--force-run-in-process"}, {}, nightly("The \"force-run-in-process\" flag"), ""},
      {{"--exclude-should-panic"}, {}, nightly("The \"exclude-should-panic\" flag"), ""},
      {{"--fail-fast"}, {}, nightly("The \"fail-fast\" flag"), ""},
      {{"--report-time"}, {}, nightly("The \"report-time\" flag"), ""},
      {{"--ensure-time"}, {}, nightly("The \"ensure-time\" flag"), ""},
      {{"--shuffle"}, {}, nightly("The \"shuffle\" flag"), ""},
      {{"--shuffle-seed", "5"}, {}, nightly("The \"shuffle-seed\" option"), ""},
      {{"--format", "json"}, {}, nightly("The \"json\" format"), ""},
      {{"--format=junit"}, UNLOCKED, nightly("The \"junit\" format"), ""},
      // Gated flags are checked in table order, not command-line order.
      {{"--ensure-time", "--force-run-in-process"}, {}, nightly("The \"force-run-in-process\" flag"), ""},
      {{"--shuffle-seed", "5", "--shuffle"}, {}, nightly("The \"shuffle\" flag"), ""},
      {{"-Z", "unstable-options"},
       {},
       std::string("the option `Z` is only accepted on the nightly compiler"),
       ""},
      {{"-Zfoo"}, UNLOCKED, std::string("Unrecognized option to `Z`"), ""},
      {{"-Z=unstable-options"}, UNLOCKED, std::string("Unrecognized option to `Z`"), ""},
      {{"-Z", "unstable-options"}, UNLOCKED, RunOptions{}, ""},
      {{"--Z=unstable-options", "--format", "json"},
       UNLOCKED,
       with([](RunOptions& o) { o.format = ReportFormat::Json; }),
       ""},
      {{"-Zunstable-options", "--format=junit"},
       Env{{UNLOCK, ""}},
       with([](RunOptions& o) { o.format = ReportFormat::Junit; }),
       ""},
      {{"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
       UNLOCKED,
       with([](RunOptions& o) {
         // The same flags are refused without the unlock. Here the variable and -Zunstable-options
         // are both present, so the three take effect together.
         o.force_run_in_process = true;
         o.exclude_should_panic = true;
         o.fail_fast = true;
       }),
       ""},

      // Time limits: read only when timing is asked for.
      {{"-Zunstable-options", "--report-time"},
       UNLOCKED,
       with([](RunOptions& o) { o.time_limits = default_limits(); }),
       ""},
      {{"-Zunstable-options", "--ensure-time"},
       Env{{UNLOCK, "1"}, {"TESTRUN_TIME_UNIT", "+10,20"}},
       with([](RunOptions& o) {
         // --ensure-time brings in the limits by itself, without --report-time.
         o.time_limits = default_limits();
         // "+10,20" is read as 10 and 20 milliseconds, with the optional plus allowed as in other
         // numbers. Only this pair changes; the other two keep their defaults.
         o.time_limits->unit = {std::chrono::milliseconds(10), std::chrono::milliseconds(20)};
         o.ensure_time = true;
       }),
       ""},
      {{"-Zunstable-options"},
       Env{{UNLOCK, "1"}, {"TESTRUN_TIME_UNIT", "500"}, {"TESTRUN_TIME_INTEGRATION", "2000,1000"}},
       RunOptions{},
       ""},
      {{}, Env{{"TESTRUN_TIME_DOCTEST", "x"}}, RunOptions{}, ""},

      // Shuffle and seed, from the command line and the environment.
      {{"-Zunstable-options", "--shuffle"}, UNLOCKED, with([](RunOptions& o) { o.shuffle = true; }), ""},
      {{"-Zunstable-options"}, Env{{UNLOCK, "1"}, {"TESTRUN_SHUFFLE", "0"}}, RunOptions{}, ""},
      {{"-Zunstable-options"},
       Env{{UNLOCK, "1"}, {"TESTRUN_SHUFFLE", ""}},
       with([](RunOptions& o) { o.shuffle = true; }),
       ""},
      {{}, Env{{"TESTRUN_SHUFFLE", "1"}, {"TESTRUN_SHUFFLE_SEED", "abc"}}, RunOptions{}, ""},
      {{"-Zunstable-options", "--shuffle-seed", "0"},
       UNLOCKED,
       with([](RunOptions& o) { o.shuffle_seed = 0; }),
       ""},
      {{"-Zunstable-options", "--shuffle-seed", "abc"},
       UNLOCKED,
       std::string("argument for --shuffle-seed must be a number (error: invalid digit found in string)"),
       ""},
      {{"-Zunstable-options", "--shuffle-seed="},
       UNLOCKED,
       std::string(
           "argument for --shuffle-seed must be a number (error: cannot parse integer from empty string)"),
       ""},
      {{"-Zunstable-options"},
       Env{{UNLOCK, "1"}, {"TESTRUN_SHUFFLE_SEED", "+42"}},
       with([](RunOptions& o) { o.shuffle_seed = 42; }),
       ""},
      // A given seed wins; the variable is not even looked at.
      {{"-Zunstable-options", "--shuffle-seed", "7"},
       Env{{UNLOCK, "1"}, {"TESTRUN_SHUFFLE_SEED", "abc"}},
       with([](RunOptions& o) { o.shuffle_seed = 7; }),
       ""},

      // Capture.
      {{"--nocapture", "--no-capture"}, {}, with([](RunOptions& o) { o.no_capture = true; }), ""},
      {{"--nocapture"}, {}, with([](RunOptions& o) { o.no_capture = true; }), ""},
      {{}, Env{{"TESTRUN_NOCAPTURE", "0"}}, RunOptions{}, ""},
      {{}, Env{{"TESTRUN_NOCAPTURE", "1"}}, with([](RunOptions& o) { o.no_capture = true; }), ""},
      {{}, Env{{"TESTRUN_NOCAPTURE", ""}}, with([](RunOptions& o) { o.no_capture = true; }), ""},

      // Ignore modes.
      {{"--ignored"}, {}, with([](RunOptions& o) { o.ignored_mode = RunIgnoredMode::IgnoredOnly; }), ""},
      {{"--include-ignored"}, {}, with([](RunOptions& o) { o.ignored_mode = RunIgnoredMode::Both; }), ""},
      {{"--ignored", "--include-ignored"},
       {},
       std::string("the options --include-ignored and --ignored are mutually exclusive"),
       ""},

      // Tests and benchmarks.
      {{"--bench"},
       {},
       with([](RunOptions& o) {
         // --bench alone switches tests off. When --test is given as well, tests stay on and
         // benchmarks are added, and --test by itself changes nothing.
         o.run_tests = false;
         o.run_benchmarks = true;
       }),
       ""},
      {{"--bench", "--test"}, {}, with([](RunOptions& o) { o.run_benchmarks = true; }), ""},
      {{"--test"}, {}, RunOptions{}, ""},
      {{"--list", "--show-output"},
       {},
       with([](RunOptions& o) {
         o.list = true;
         o.show_output = true;
       }),
       ""},

      // The log file is accepted with a warning without a line end.
      {{"--logfile", "out.log"}, {}, with([](RunOptions& o) { o.log_file = "out.log"; }), LOGFILE_WARNING},
      // No warning when a later step refuses the command line.
      {{"--logfile", "out.log", "--color", "x"},
       {},
       std::string("argument for --color must be auto, always, or never (was x)"),
       ""},

      // Step order decides which of several refusals is reported.
      {{"--test-threads", "0", "--ignored", "--include-ignored"},
       {},
       std::string("the options --include-ignored and --ignored are mutually exclusive"),
       ""},
      {{"--format", "x", "--color", "y", "--test-threads", "0"},
       {},
       std::string("argument for --test-threads must not be 0"),
       ""},
      {{"--format", "x", "--color", "y"},
       {},
       std::string("argument for --color must be auto, always, or never (was y)"),
       ""},
  };

  for (const ParseCase& c : cases) {
    // Puts the command line into the message of any check that fails in this pass, since the
    // checks themselves are shared by all rows.
    SCOPED_TRACE(joined(c.args));
    const Outcome got = parse(c.args, c.env);
    if (const auto* error = std::get_if<std::string>(&c.expected)) {
      // This has to be an ASSERT, because reading error() from a result that holds a value is
      // undefined. A failure here ends the test, so the remaining rows are not run.
      ASSERT_FALSE(got.result.has_value());
      EXPECT_EQ(got.result.error(), *error);
    } else {
      // The refusal text is streamed only when the assertion fails, which is exactly when there is
      // an error to read.
      ASSERT_TRUE(got.result.has_value()) << got.result.error();
      if (const auto* options = std::get_if<RunOptions>(&c.expected)) {
        // Checked before std::get, which would otherwise throw if the parser had shown the usage
        // text instead of returning options.
        ASSERT_TRUE(std::holds_alternative<RunOptions>(*got.result));
        EXPECT_EQ(std::get<RunOptions>(*got.result), *options);
      } else {
        // UsageShown is checked by kind alone; what was printed is compared below.
        EXPECT_TRUE(std::holds_alternative<UsageShown>(*got.result));
      }
    }
    const bool usage = std::holds_alternative<UsageShown>(c.expected);
    // Standard output must match exactly in each row: the usage text for "prog" when help is
    // expected, and nothing at all for options and refusals.
    EXPECT_EQ(got.out, usage ? usage_text("prog") : "");
    // Rows that expect a refusal have an empty string here, so the parser must hand the text back
    // to its caller and not print it.
    EXPECT_EQ(got.err, c.expected_err);
  }
}

// Without even a program name the parser must not touch the first element, and it returns the same
// defaults as a bare program call.
TEST(ParseRunOptions, EmptyArgumentListGivesDefaults) {
  const Outcome got = parse({}, {}, false);
  ASSERT_TRUE(got.result.has_value());
  EXPECT_EQ(std::get<RunOptions>(*got.result), RunOptions{});
}

// Environment values that cannot be turned into settings end the parse with a
// panic rather than an error text.
TEST(ParseRunOptions, MalformedVariablesPanic) {
  // The expected message is the full text, including the offending value.
  struct PanicCase {
    std::vector<std::string> args;
    Env env;
    std::string message;
  };
  // The first two rows differ from the table above only in where the seed comes from: "abc" after
  // --shuffle-seed is an ordinary refusal, but in the variable it is a panic. Each row passes
  // -Zunstable-options because the seed variable is ignored without it; the last also needs
  // --report-time before the limits are read.
  const std::vector<PanicCase> cases = {
      {{"-Zunstable-options"},
       Env{{UNLOCK, "1"}, {"TESTRUN_SHUFFLE_SEED", "abc"}},
       "TESTRUN_SHUFFLE_SEED is `abc`, should be a number."},
      {{"-Zunstable-options"},
       Env{{UNLOCK, "1"}, {"TESTRUN_SHUFFLE_SEED", ""}},
       "TESTRUN_SHUFFLE_SEED is ``, should be a number."},
      {{"-Zunstable-options", "--report-time"},
       Env{{UNLOCK, "1"}, {"TESTRUN_TIME_INTEGRATION", "500"}},
       "Duration variable TESTRUN_TIME_INTEGRATION expected to have 2 numbers separated by comma, but got "
       "500"},
  };
  for (const PanicCase& c : cases) {
    SCOPED_TRACE(joined(c.args));
    try {
      parse(c.args, c.env);
      // Reached when parse returned normally, whether with options or with a refusal; both are
      // wrong for these rows.
      ADD_FAILURE() << "no panic";
    } catch (const Panic& panic) {
      EXPECT_EQ(panic.message(), c.message);
    }
  }
}

// The retry, flaky and stress variables: what each accepts, and the refusal
// naming the variable and what it accepts for anything else.
TEST(ParseRunOptions, RepeatVariables) {
  using namespace std::chrono_literals;
  // The arguments are always empty in this test, so a row needs just the environment and either
  // the settings or the refusal text.
  struct Case {
    Env env;
    std::variant<RepeatSettings, std::string> expected;
  };
  // The percent sign marks the place where refused puts the rejected value.
  const std::string retries_error = "TESTRUN_RETRIES is `%`, should be a whole number from 0 to 100";
  const std::string stress_error =
      "TESTRUN_STRESS is `%`, should be a positive count (500) or a positive duration with a unit s, m or h "
      "(30s, 10m, 2h)";
  // The text is taken by value because replace changes it in place. With "101" the retries text
  // begins "TESTRUN_RETRIES is `101`". The text must contain a percent sign, since replace throws
  // when the position is not found.
  const auto refused = [](std::string text, const std::string& value) {
    return text.replace(text.find('%'), 1, value);
  };
  // An unset variable leaves the defaults, but an empty one is refused. Retries are tested at
  // their upper edge, with 100 accepted and 101 refused. A stress value without a unit is a count,
  // and one with s, m or h is a duration; the plan also keeps the text as it was written. Very
  // large amounts are refused in both forms, such as 1000000001 and 169h.
  const std::vector<Case> cases = {
      {{}, RepeatSettings{}},
      {{{"TESTRUN_RETRIES", "0"}}, RepeatSettings{}},
      {{{"TESTRUN_RETRIES", "3"}, {"TESTRUN_FLAKY", "fail"}}, RepeatSettings{3, FlakyPolicy::fail, {}}},
      {{{"TESTRUN_RETRIES", "100"}, {"TESTRUN_FLAKY", "pass"}}, RepeatSettings{100, FlakyPolicy::pass, {}}},
      {{{"TESTRUN_STRESS", "500"}},
       RepeatSettings{0, FlakyPolicy::pass, StressPlan{std::uint64_t{500}, "500"}}},
      {{{"TESTRUN_STRESS", "30s"}}, RepeatSettings{0, FlakyPolicy::pass, StressPlan{30s, "30s"}}},
      {{{"TESTRUN_STRESS", "10m"}}, RepeatSettings{0, FlakyPolicy::pass, StressPlan{10min, "10m"}}},
      {{{"TESTRUN_STRESS", "2h"}}, RepeatSettings{0, FlakyPolicy::pass, StressPlan{2h, "2h"}}},
      {{{"TESTRUN_RETRIES", "101"}}, refused(retries_error, "101")},
      {{{"TESTRUN_RETRIES", "-1"}}, refused(retries_error, "-1")},
      {{{"TESTRUN_RETRIES", "2.5"}}, refused(retries_error, "2.5")},
      {{{"TESTRUN_RETRIES", ""}}, refused(retries_error, "")},
      {{{"TESTRUN_RETRIES", "99999999999999999999"}}, refused(retries_error, "99999999999999999999")},
      {{{"TESTRUN_FLAKY", "yes"}}, "TESTRUN_FLAKY is `yes`, should be pass or fail"},
      {{{"TESTRUN_FLAKY", ""}}, "TESTRUN_FLAKY is ``, should be pass or fail"},
      {{{"TESTRUN_STRESS", "0"}}, refused(stress_error, "0")},
      {{{"TESTRUN_STRESS", "-3"}}, refused(stress_error, "-3")},
      {{{"TESTRUN_STRESS", "1e9"}}, refused(stress_error, "1e9")},
      {{{"TESTRUN_STRESS", "10x"}}, refused(stress_error, "10x")},
      {{{"TESTRUN_STRESS", ""}}, refused(stress_error, "")},
      {{{"TESTRUN_STRESS", "0s"}}, refused(stress_error, "0s")},
      {{{"TESTRUN_STRESS", "s"}}, refused(stress_error, "s")},
      {{{"TESTRUN_STRESS", "1000000001"}}, refused(stress_error, "1000000001")},
      {{{"TESTRUN_STRESS", "169h"}}, refused(stress_error, "169h")},
  };
  for (const Case& c : cases) {
    std::string label;
    // The map is walked in name order, so a label may list the variables in a different order from
    // the row: TESTRUN_FLAKY comes before TESTRUN_RETRIES.
    for (const auto& [name, value] : c.env) label += name + "=" + value + " ";
    SCOPED_TRACE(label);
    // No -Z is passed, so these variables have to work without the unstable unlock.
    const Outcome outcome = parse({}, c.env);
    if (const auto* settings = std::get_if<RepeatSettings>(&c.expected)) {
      ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
      // Only the repeat settings are compared; the other options are covered by the command-line
      // table.
      EXPECT_EQ(std::get<RunOptions>(*outcome.result).repeat, *settings);
    } else {
      ASSERT_FALSE(outcome.result.has_value());
      // Bad values here come back as a refusal, not as the panic that a malformed seed or time
      // variable causes, so an exception would fail the test.
      EXPECT_EQ(outcome.result.error(), std::get<std::string>(c.expected));
    }
  }
}

}  // namespace
}  // namespace runner
