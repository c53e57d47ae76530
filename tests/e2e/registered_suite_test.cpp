// Suites written with the registration macros, seen from outside: every row
// is listed with its kind, attributes and the place of its name in its
// source; the suite runs and reports like a table suite, in name order; a
// child job finds a registered test; a name used twice stops the program
// before anything runs.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_support.hpp"

namespace {

using Json = nlohmann::json;

// These paths serve twice: a listing's source_path must equal them byte for byte, and source_lines
// opens them to check the reported positions.
const std::string FIRST = "tests/fixtures/registered_suite.cpp";
const std::string SECOND = "tests/fixtures/registered_suite_second.cpp";

// What a listing should say of one row. The JSON lines are compared with the fields up to
// ignore_message; should_panic is checked through the second listing, the one made with
// --exclude-should-panic.
struct Row {
  std::string name;
  std::string file;
  std::string kind;  // "test" or "benchmark"
  bool ignore = false;
  // An ignored row without a reason holds nullopt here, which the listing shows as an empty
  // string, not as null.
  std::optional<std::string> ignore_message;
  bool should_panic = false;
};

// Every row of registered_suite, in byte order of the names: the order of a
// listing and of a run on one thread.
const std::vector<Row> ROWS = {
    {"alpha::first by name", SECOND, "test", false, std::nullopt, false},
    {"bench::sum of 64 values", FIRST, "benchmark", false, std::nullopt, false},
    {"fails: a check with blanks", FIRST, "test", false, std::nullopt, false},
    {"grüße::ünïcode café", SECOND, "test", false, std::nullopt, false},
    {"ignored::plain", FIRST, "test", true, std::nullopt, false},
    {"ignored::with reason", FIRST, "test", true, "needs a network", false},
    {"panics::as expected", FIRST, "test", false, std::nullopt, true},
    {"panics::with the text", FIRST, "test", false, std::nullopt, true},
    {"panics::without the text", FIRST, "test", false, std::nullopt, true},
    {"say \"hello\"; then pass", FIRST, "test", false, std::nullopt, false},
    {"zeta::declared first, named last", FIRST, "test", false, std::nullopt, false},
};

// Splits at newlines and parses each piece. Text after the last newline is dropped, and a blank
// line makes the parser throw, which fails the calling test, so stray output between the events
// does not go unnoticed.
std::vector<Json> json_lines(const std::string& out) {
  std::vector<Json> lines;
  std::size_t start = 0;
  for (auto end = out.find('\n'); end != std::string::npos; end = out.find('\n', start)) {
    lines.push_back(Json::parse(out.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// Element i holds line i + 1 of the file, without its newline. A last line that has no newline is
// left out.
std::vector<std::string> source_lines(const std::string& file) {
  const std::string text = e2e::read_source(file);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The name as a C++ string literal holds it.
std::string as_written(const std::string& name) {
  // Only quotes are escaped, which is enough for the names in ROWS: say "hello" becomes say
  // \"hello\". A row whose name holds a backslash would need that escaped here too.
  return std::regex_replace(name, std::regex(R"(")"), R"(\")");
}

e2e::RunResult run_suite(std::vector<std::string> args, e2e::Env env = {}) {
  return e2e::run({e2e::bin("registered_suite"), std::move(args), std::move(env)});
}

TEST(RegisteredSuite, ListsEveryRowWithItsSpanAndAttributes) {
  const e2e::RunResult result =
      run_suite({"-Z", "unstable-options", "--format", "json", "--list"}, {{"TESTRUN_UNSTABLE", "1"}});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::vector<Json> lines = json_lines(result.out);
  // One line comes before the rows and the totals come after them, so 11 rows make 13 lines. The
  // check must stop the test, because the code below takes the last line and indexes the others
  // without looking at the size again.
  ASSERT_EQ(lines.size(), ROWS.size() + 2) << result.out;
  // These totals are written by hand and do not follow ROWS: 10 tests and 1 benchmark make 11, and
  // the two ignored rows are counted among them.
  EXPECT_EQ(lines.back(),
            Json::parse(R"({"type": "suite", "event": "completed", "tests": 10, "benchmarks": 1, "total": 11,
                            "ignored": 2})"));
  for (std::size_t i = 0; i < ROWS.size(); ++i) {
    const Row& row = ROWS[i];
    const Json& line = lines[i + 1];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(line["name"], row.name);
    EXPECT_EQ(line["type"], row.kind);
    EXPECT_EQ(line["ignore"], row.ignore);
    EXPECT_EQ(line["ignore_message"], row.ignore_message ? Json(*row.ignore_message) : Json(""));
    EXPECT_EQ(line["source_path"], row.file);
    // The span is the name inside its literal, on the macro's line.
    const std::vector<std::string> source = source_lines(row.file);
    const std::size_t line_no = line["start_line"];
    const std::size_t start = line["start_col"];
    const std::size_t end = line["end_col"];
    EXPECT_EQ(line["end_line"], line_no);
    // Guards the arithmetic below: line_no - 1 and start - 2 are unsigned and would wrap to huge
    // values for a line of 0 or a column below 2.
    ASSERT_TRUE(line_no >= 1 && line_no <= source.size() && start >= 2 && end >= start);
    const std::string& text = source[line_no - 1];
    // Columns count bytes from 1, and end_col is the column just after the name. In
    // TESTRUN_TEST("abc") the name starts at column 15 and ends at 18, so substr(13, 5) takes
    // "abc" with both quotes. Counting bytes matters for the row with umlauts.
    EXPECT_EQ(text.substr(start - 2, end - start + 2), "\"" + as_written(row.name) + "\"") << text;
    EXPECT_TRUE(text.starts_with("TESTRUN_")) << text;
  }

  // The panic expectation shows in what --exclude-should-panic leaves.
  const e2e::RunResult no_panics = run_suite(
      {"-Z", "unstable-options", "--exclude-should-panic", "--list", "-q"}, {{"TESTRUN_UNSTABLE", "1"}});
  // Three rows expect a panic, so 8 of the 11 remain. Ignored rows stay in the listing, and -q
  // leaves no totals line after them.
  std::string expected;
  for (const Row& row : ROWS) {
    if (!row.should_panic) expected += row.name + ": " + row.kind + "\n";
  }
  EXPECT_EQ(no_panics.out, expected);
}

// Replaces what differs between runs, and also the line and column in registered_suite.cpp, so
// that moving a row in that fixture does not break the expected report.
std::string masked(std::string text) {
  text = std::regex_replace(text, std::regex(R"(finished in \d+\.\d\ds)"), "finished in N.NNs");
  text = std::regex_replace(text, std::regex(R"(\(\d+\) panicked)"), "(TID) panicked");
  return std::regex_replace(text, std::regex(R"((registered_suite\.cpp):\d+:\d+)"), "$1:L:C");
}

TEST(RegisteredSuite, RunsInNameOrderAndReportsLikeATableSuite) {
  const e2e::RunResult result = run_suite({"--test-threads", "1", "-q"});
  EXPECT_EQ(result.exit_code, 101) << result.err;
  // Each character stands for a row in name order: two passes, a failure on its own line, then a
  // pass, two ignored rows and two expected panics, which makes 8 of 11. The benchmark counts as
  // passed, not as measured, so 11 rows less 2 failed and 2 ignored give 7 passed.
  EXPECT_EQ(masked(result.out), R"(
running 11 tests
.. 2/11
fails: a check with blanks --- FAILED
.ii.. 8/11
panics::without the text --- FAILED
..
failures:

---- fails: a check with blanks stdout ----
checking the sum

thread 'fails: a check with blanks' (TID) panicked at tests/fixtures/registered_suite.cpp:L:C:
one and one make three
note: run with `TESTRUN_BACKTRACE=1` environment variable to display a backtrace

---- panics::without the text stdout ----

thread 'panics::without the text' (TID) panicked at tests/fixtures/registered_suite.cpp:L:C:
bang
note: panic did not contain expected string
      panic message: "bang"
 expected substring: "boom"

failures:
    fails: a check with blanks
    panics::without the text

test result: FAILED. 7 passed; 2 failed; 2 ignored; 0 measured; 0 filtered out; finished in N.NNs

)");

  // The same outcomes as JSON events, one per row.
  const e2e::RunResult json = run_suite({"-Z", "unstable-options", "--format", "json", "--test-threads", "2"},
                                        {{"TESTRUN_UNSTABLE", "1"}});
  // Keyed by name because two threads may finish the rows in a different order on each run.
  std::map<std::string, std::string> events;
  for (const Json& line : json_lines(json.out)) {
    if (line["type"] == "test" && line["event"] != "started") events[line["name"]] = line["event"];
  }
  std::map<std::string, std::string> expected;
  for (const Row& row : ROWS) expected[row.name] = row.ignore ? "ignored" : "ok";
  expected["fails: a check with blanks"] = "failed";
  expected["panics::without the text"] = "failed";
  EXPECT_EQ(events, expected);
  EXPECT_EQ(json.exit_code, 101);
}

TEST(RegisteredSuite, ChildJobRunsTheRegisteredTestOfItsName) {
  // The status tells the outcomes apart: 50 for a row that passes, 101 both for a failing row and
  // for a name that is not registered.
  struct Case {
    std::string name;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"say \"hello\"; then pass", 50, "hello from a registered test\n"},
      {"bench::sum of 64 values", 50, ""},
      {"fails: a check with blanks", 101, "checking the sum\n"},
      {"no such test", 101, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No arguments are given: the variable alone selects the row. The exact comparison of the
    // output below also shows that no report lines are mixed in.
    const e2e::RunResult result = run_suite({}, {{"TESTRUN_CHILD_TEST", c.name}});
    EXPECT_EQ(result.exit_code, c.status) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

TEST(DuplicateSuite, ANameUsedTwiceStopsTheProgramBeforeAnythingRuns) {
  const std::string file = "tests/fixtures/duplicate_suite.cpp";
  // The expected positions are read from the fixture itself, so its lines may move without a
  // change here.
  std::vector<std::string> places;
  const std::vector<std::string> source = source_lines(file);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i].starts_with("TESTRUN_TEST(\"twice\")")) {
      // sizeof counts the terminating null as well: 14 characters and the null give 15, which is
      // the column, counted from 1, of the first character of the name.
      places.push_back(file + ":" + std::to_string(i + 1) + ":" + std::to_string(sizeof("TESTRUN_TEST(\"")));
    }
  }
  ASSERT_EQ(places.size(), 2u);
  // Listing must fail just as running does, so the duplicate is reported before the arguments make
  // a difference.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
    SCOPED_TRACE(args.empty() ? "run" : "list");
    const e2e::RunResult result = e2e::run({e2e::bin("duplicate_suite"), args, {}});
    EXPECT_EQ(result.err,
              "error: duplicate test name `twice`: declared at " + places[0] + " and " + places[1] + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 101);
  }
}

}  // namespace
