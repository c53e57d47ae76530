// JsonReporter and its writer: every line form byte for byte, each line also
// read back with a JSON parser (keys in order), escaping and number forms.
#include "runner/report/json_reporter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "report_support.hpp"
#include "runner/report/json_writer.hpp"

namespace runner {
namespace {

using namespace report_test;
using Keys = std::vector<std::string>;

// Each call makes a new reporter with its own recording terminal, so output read from r.term holds
// nothing from an earlier case.
Recorded<JsonReporter> json() { return Recorded<JsonReporter>::make(); }

// The line parses as one JSON object whose keys come in `keys` order.
void expect_parses(const std::string& line, const Keys& keys) {
  // The assertions here return from this helper only; the calling test carries on and is marked as
  // failed.
  ASSERT_TRUE(line.ends_with("\n")) << line;
  // With exceptions off, bad input gives a discarded value, which the next check reports together
  // with the line. The parser accepts a single document, so two objects in the output would be
  // refused as well.
  const auto parsed = nlohmann::ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
  ASSERT_FALSE(parsed.is_discarded()) << line;
  ASSERT_TRUE(parsed.is_object()) << line;
  // ordered_json keeps the keys as they stood in the text, whereas plain nlohmann::json sorts them
  // by name and would hide a wrong order.
  Keys seen;
  for (const auto& item : parsed.items()) seen.push_back(item.key());
  EXPECT_EQ(seen, keys) << line;
}

// The four positions differ from one another and from zero, so fields that are swapped or left
// unset show up in the discovered line.
TestCase located(std::string name) {
  TestCase test = make_test(std::move(name));
  test.start_line = 10;
  test.start_col = 4;
  test.end_line = 12;
  test.end_col = 36;
  return test;
}

// The expected line is stored without its newline, which the loop adds. The call is a
// std::function so that lambdas with and without captures fit in one table.
struct LineCase {
  const char* label;
  std::function<IoResult(JsonReporter&)> call;
  std::string line;
  Keys keys;
};

TEST(JsonReporter, EveryLineForm) {
  const Keys result_keys = {"type", "name", "event"};
  // The quotes in the message and the backslash in the path must both come out escaped, which
  // shows that these fields go through the escaping and not just the name.
  TestCase quoted = ignored_test("q", "say \"no\"");
  quoted.source_path = "a\\b.cpp";
  outcome::Benchmarked bench;
  // The bench line writes the deviation as the maximum less the minimum: 1010.5 - 1000 = 10.5.
  bench.summary.median = 1005.25;
  bench.summary.min = 1000;
  bench.summary.max = 1010.5;
  outcome::Benchmarked fast = bench;
  fast.mb_per_second = 120;
  RunTally show;
  show.show_output = true;

  // Key order is part of the format: a test's result line puts the name before the event, while
  // its started and timeout lines put the event first. Values that are absent leave their key out
  // instead of writing null. A benchmark is "benchmark" when discovered but "bench" in its result,
  // which carries neither time nor output even when both are given and output is to be shown.
  const LineCase cases[] = {
      {"discovery",
       [](JsonReporter& r) { return r.on_discovery_start(); },
       R"({ "type": "suite", "event": "discovery" })",
       {"type", "event"}},
      {"discovered",
       [](JsonReporter& r) { return r.on_test_discovered(located(SEED_TEST), "test"); },
       R"({ "type": "test", "event": "discovered", "name": "seed_anchor_survives_brain_cycle", "ignore": false, "ignore_message": "", "source_path": "suite/brain_split.cpp", "start_line": 10, "start_col": 4, "end_line": 12, "end_col": 36 })",
       {"type", "event", "name", "ignore", "ignore_message", "source_path", "start_line", "start_col",
        "end_line", "end_col"}},
      {"discovered ignored benchmark",
       [&](JsonReporter& r) { return r.on_test_discovered(quoted, "benchmark"); },
       R"({ "type": "benchmark", "event": "discovered", "name": "q", "ignore": true, "ignore_message": "say \"no\"", "source_path": "a\\b.cpp", "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0 })",
       {"type", "event", "name", "ignore", "ignore_message", "source_path", "start_line", "start_col",
        "end_line", "end_col"}},
      {"completed",
       [](JsonReporter& r) { return r.on_discovery_finish(2, 1, 1); },
       R"({ "type": "suite", "event": "completed", "tests": 2, "benchmarks": 1, "total": 3, "ignored": 1 })",
       {"type", "event", "tests", "benchmarks", "total", "ignored"}},
      {"started",
       [](JsonReporter& r) { return r.on_run_start(2, std::nullopt); },
       R"({ "type": "suite", "event": "started", "test_count": 2 })",
       {"type", "event", "test_count"}},
      {"started shuffled",
       [](JsonReporter& r) { return r.on_run_start(2, 42); },
       R"({ "type": "suite", "event": "started", "test_count": 2, "shuffle_seed": 42 })",
       {"type", "event", "test_count", "shuffle_seed"}},
      {"test started",
       [](JsonReporter& r) { return r.on_test_start(make_test(SEED_TEST)); },
       R"({ "type": "test", "event": "started", "name": "seed_anchor_survives_brain_cycle" })",
       {"type", "event", "name"}},
      {"timeout",
       [](JsonReporter& r) { return r.on_timeout(make_test("t")); },
       R"({ "type": "test", "event": "timeout", "name": "t" })",
       {"type", "event", "name"}},
      {"ok",
       [](JsonReporter& r) {
         return r.on_result(done(make_test(SEED_TEST), outcome::Passed{}, std::nullopt, ""), RunTally{});
       },
       R"({ "type": "test", "name": "seed_anchor_survives_brain_cycle", "event": "ok" })", result_keys},
      {"ok with time, output hidden",
       [](JsonReporter& r) {
         // A passed test's output is dropped unless the tally asks for it; the time is written
         // whenever there is one.
         return r.on_result(done(make_test("t"), outcome::Passed{}, 1500ms, "hi\n"), RunTally{});
       },
       R"({ "type": "test", "name": "t", "event": "ok", "exec_time": 1.5 })",
       {"type", "name", "event", "exec_time"}},
      {"ok with output shown",
       [&](JsonReporter& r) {
         return r.on_result(done(make_test("t"), outcome::Passed{}, std::nullopt, "hi\n"), show);
       },
       R"({ "type": "test", "name": "t", "event": "ok", "stdout": "hi\n" })",
       {"type", "name", "event", "stdout"}},
      {"failed",
       [](JsonReporter& r) {
         // A failed test's output is written although the tally does not ask for it to be shown.
         return r.on_result(done(make_test(BROKER_TEST), outcome::Failed{}, std::nullopt, "boom\n"),
                            RunTally{});
       },
       R"({ "type": "test", "name": "broker_survives_brain_kill_and_respawns_it", "event": "failed", "stdout": "boom\n" })",
       {"type", "name", "event", "stdout"}},
      {"failed without output",
       [](JsonReporter& r) {
         // Empty output leaves out the stdout key even for a failure.
         return r.on_result(done(make_test("t"), outcome::Failed{}, std::nullopt, ""), RunTally{});
       },
       R"({ "type": "test", "name": "t", "event": "failed" })", result_keys},
      {"failed with message",
       [](JsonReporter& r) {
         // The whole number of seconds is written as 3, without a decimal point, and the message
         // follows the output.
         return r.on_result(done(make_test("t"), outcome::FailedWithMessage{"bad \"x\""}, 3s, "o"),
                            RunTally{});
       },
       R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 3, "stdout": "o", "message": "bad \"x\"" })",
       {"type", "name", "event", "exec_time", "stdout", "message"}},
      {"ignored",
       [](JsonReporter& r) {
         return r.on_result(done(ignored_test("NAME", std::nullopt), outcome::Ignored{}, std::nullopt, ""),
                            RunTally{});
       },
       R"({ "type": "test", "name": "NAME", "event": "ignored" })", result_keys},
      {"ignored with message",
       [](JsonReporter& r) {
         // Ignored{} is given no text here, so the message in the line comes from the test case
         // itself.
         return r.on_result(done(ignored_test("NAME", "slow"), outcome::Ignored{}, std::nullopt, ""),
                            RunTally{});
       },
       R"({ "type": "test", "name": "NAME", "event": "ignored", "message": "slow" })",
       {"type", "name", "event", "message"}},
      {"time limit",
       [](JsonReporter& r) {
         // Running over the limit is reported as a failed event; the reason key is what tells it
         // from an ordinary failure.
         return r.on_result(done(make_test("t"), outcome::TimeLimitExceeded{}, 1200ms, "late"), RunTally{});
       },
       R"({ "type": "test", "name": "t", "event": "failed", "exec_time": 1.2, "stdout": "late", "reason": "time limit exceeded" })",
       {"type", "name", "event", "exec_time", "stdout", "reason"}},
      {"bench",
       [&](JsonReporter& r) { return r.on_result(done(make_test("b"), bench, 1s, "out"), show); },
       R"({ "type": "bench", "name": "b", "median": 1005.25, "deviation": 10.5 })",
       {"type", "name", "median", "deviation"}},
      {"bench with throughput",
       [&](JsonReporter& r) { return r.on_result(done(make_test("b"), fast, std::nullopt, ""), RunTally{}); },
       R"({ "type": "bench", "name": "b", "median": 1005.25, "deviation": 10.5, "mib_per_second": 120 })",
       {"type", "name", "median", "deviation", "mib_per_second"}},
      // Leaks come with the result they belong to, written by the result.
      {"ok with leaks",
       [&](JsonReporter& r) {
         // Leaks do not turn a passed result into a failure. A leak whose program and command line
         // are empty still gets both keys, unlike empty output, so every entry in the array has
         // the same shape.
         return r.on_result(done(make_test("t"), outcome::Passed{}, std::nullopt, "",
                                 {{12, "/bin/sleep", "sleep 9"}, {13, "", ""}}),
                            RunTally{});
       },
       R"({ "type": "test", "name": "t", "event": "ok", "leaks": [ { "pid": 12, "program": "/bin/sleep", "command_line": "sleep 9" }, { "pid": 13, "program": "", "command_line": "" } ] })",
       {"type", "name", "event", "leaks"}},
      {"failed with a leak",
       [&](JsonReporter& r) {
         // The leaks come last, after the message, and their strings are escaped like the others:
         // the tab becomes \t.
         return r.on_result(done(make_test("t"), outcome::FailedWithMessage{"m"}, std::nullopt, "",
                                 {{7, "/x \"y\"", "a\tb"}}),
                            RunTally{});
       },
       R"({ "type": "test", "name": "t", "event": "failed", "message": "m", "leaks": [ { "pid": 7, "program": "/x \"y\"", "command_line": "a\tb" } ] })",
       {"type", "name", "event", "message", "leaks"}},
      {"merged doctests",
       [](JsonReporter& r) { return r.on_merged_doctest_times(1.5, 0.12); },
       R"({ "type": "report", "total_time": 1.5, "compilation_time": 0.12 })",
       {"type", "total_time", "compilation_time"}},
  };
  for (const LineCase& c : cases) {
    auto r = json();
    ASSERT_TRUE(c.call(*r.reporter)) << c.label;
    EXPECT_EQ(r.term->output(), c.line + "\n") << c.label;
    // The reporter has to put the line together first and hand it over with its newline in one go;
    // writing it field by field would pass the comparison above but fail here.
    EXPECT_EQ(r.term->write_calls(), 1u) << c.label << ": one write per line";
    // Parsing is a check on the table as well: an expected line that is not valid JSON would
    // otherwise match a reporter making the same mistake.
    expect_parses(r.term->output(), c.keys);
  }
}

// A test's leaks are written on its own line only, never on the next test's.
TEST(JsonReporter, LeaksStayWithTheirTest) {
  // Both results go through the same reporter, so leaks kept from the first would turn up in the
  // second line.
  auto r = json();
  ASSERT_TRUE(r.reporter->on_result(
      done(make_test("a"), outcome::Passed{}, std::nullopt, "", {{12, "/bin/sleep", "sleep 9"}}),
      RunTally{}));
  ASSERT_TRUE(r.reporter->on_result(done(make_test("b"), outcome::Passed{}, std::nullopt, ""), RunTally{}));
  EXPECT_EQ(
      r.term->output(),
      "{ \"type\": \"test\", \"name\": \"a\", \"event\": \"ok\", \"leaks\": [ { \"pid\": 12, \"program\": "
      "\"/bin/sleep\", \"command_line\": \"sleep 9\" } ] }\n"
      "{ \"type\": \"test\", \"name\": \"b\", \"event\": \"ok\" }\n");
}

TEST(JsonReporter, RunFinishLineAndVerdict) {
  const Keys keys = {"type", "event", "passed", "failed", "ignored", "measured", "filtered_out"};
  // exec_time is the one optional key of this line and comes last; the second tally sets no time
  // and its line must lack it.
  Keys timed = keys;
  timed.push_back("exec_time");

  RunTally failed;
  failed.passed = failed.failed = 1;
  failed.exec_time = 250ms;
  auto r = json();
  auto finished = r->on_run_finish(failed);
  // Two answers are checked: whether the line could be written, and then the value inside, which
  // is the verdict on the run. A run with failures is a successful write holding false.
  ASSERT_TRUE(finished);
  EXPECT_FALSE(*finished);
  EXPECT_EQ(
      r.term->output(),
      R"({ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 0.25 })"
      "\n");
  expect_parses(r.term->output(), timed);

  // The counts all differ, so a number written under the wrong key is noticed. Ignored, measured
  // and filtered tests do not spoil the verdict.
  RunTally ok;
  ok.passed = 3;
  ok.ignored = 4;
  ok.measured = 5;
  ok.filtered_out = 6;
  auto r2 = json();
  finished = r2->on_run_finish(ok);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(*finished);
  EXPECT_EQ(
      r2.term->output(),
      R"({ "type": "suite", "event": "ok", "passed": 3, "failed": 0, "ignored": 4, "measured": 5, "filtered_out": 6 })"
      "\n");
  expect_parses(r2.term->output(), keys);
}

TEST(JsonReporter, NamesAndOutputAreEscapedAndRepaired) {
  const struct {
    const char* label;
    std::string name;
    std::string output;
    std::string escaped_name;
    std::string escaped_output;
  } cases[] = {
      {"quote, backslash, tab, 0x1F", "a\"b\\c\td\x1f", "", R"(a\"b\\c\td\u001f)", ""},
      {"non-ASCII kept", "caf\xC3\xA9", "", "caf\xC3\xA9", ""},
      {"slash kept, DEL escaped", "a/b\x7f", "", R"(a/b\u007f)", ""},
      {"CR LF", "t", "a\r\nb", "t", R"(a\r\nb)"},
      {"invalid UTF-8 repaired", "t", "x\xFFy", "t", "x\xEF\xBF\xBDy"},
      {"control bytes", "t", std::string("\0\b\f\x0b\x0e", 5), "t", R"(\u0000\b\f\u000b\u000e)"},
  };
  for (const auto& c : cases) {
    auto r = json();
    ASSERT_TRUE(r->on_result(done(make_test(c.name), outcome::Failed{}, std::nullopt, c.output), RunTally{}));
    std::string expected = R"({ "type": "test", "name": ")" + c.escaped_name + R"(", "event": "failed")";
    // The cases about names have empty output, for which the reporter writes no stdout key, so the
    // expected line must not have one either.
    if (!c.output.empty()) expected += R"(, "stdout": ")" + c.escaped_output + "\"";
    EXPECT_EQ(r.term->output(), expected + " }\n") << c.label;
    const auto parsed = nlohmann::json::parse(r.term->output(), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << c.label;
    // Reading the name back must undo the escaping exactly. This holds because the names in the
    // table are valid UTF-8; the invalid byte is in an output, where the repair changes the text.
    EXPECT_EQ(parsed["name"], c.name) << c.label;
  }
}

TEST(JsonWriter, EscapeTable) {
  // Every byte below 0x20 and 0x7F escaped; everything else copied.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const std::string escaped = json_escape(text);
    // Only the leading backslash is checked here, for control bytes, DEL, the quote and the
    // backslash; the exact forms follow the loop.
    if (byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\') {
      EXPECT_EQ(escaped[0], '\\') << byte;
    } else {
      // Bytes from 0x80 up are copied even though one alone is not valid UTF-8: json_escape does
      // not repair text, so callers with unchecked bytes must have that done separately.
      EXPECT_EQ(escaped, text) << byte;
    }
  }
  // Control bytes without a short JSON escape, such as 0x0B, take the four-digit form in
  // lower-case hexadecimal.
  EXPECT_EQ(json_escape("\x01\x1f\x7f\x0b"), R"(\u0001\u001f\u007f\u000b)");
  EXPECT_EQ(json_escape("\b\t\n\f\r"), R"(\b\t\n\f\r)");
}

TEST(JsonWriter, ShortestPlainDecimal) {
  // The text has just enough digits to read back as the same double, so 0.1 + 0.2 shows all its 17
  // digits while 0.12 stays short. Whole numbers get no ".0", and very large or small values are
  // written out in zeros instead of with an exponent.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},
      {2, "2"},
      {0, "0"},
      {0.12, "0.12"},
      {1e-7, "0.0000001"},
      {3, "3"},
      {0.25, "0.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.125, "123456789.125"},
      {1e21, "1000000000000000000000"},
      {1.2345e-10, "0.00000000012345"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(shortest_plain_decimal(value), text) << value;
}

TEST(JsonWriter, ExtremeDoublesReadBackWithoutExponent) {
  // These are the largest finite double, the smallest normal and subnormal ones, and 2^53 + 1,
  // which a double cannot hold, so the literal is already rounded to 9007199254740992.
  for (const double value : {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::denorm_min(), 9007199254740993.0}) {
    const std::string text = shortest_plain_decimal(value);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Exact equality is meant: the text must lead strtod to the same double, not to a neighbour.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(JsonWriter, NonFiniteNumbersBecomeNull) {
  // JSON has no notation for NaN or infinity, and printing them as words would make the whole line
  // unreadable to a parser. The key stays, with null as its value.
  const std::string line = JsonLine()
                               .decimal("a", std::numeric_limits<double>::quiet_NaN())
                               .decimal("b", std::numeric_limits<double>::infinity())
                               .finish();
  EXPECT_EQ(line, "{ \"a\": null, \"b\": null }\n");
  expect_parses(line, {"a", "b"});
}

TEST(JsonReporter, WriteFailureIsReturned) {
  auto r = json();
  // One write is made to fail; the terminal's own error must come back from the reporter
  // unchanged, and nothing may have reached the output.
  r.term->fail_write(1);
  const auto result = r->on_test_start(make_test("t"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), StringTerminal::default_error());
  EXPECT_EQ(r.term->output(), "");
  // The next line is whole: nothing of the failed one was kept.
  ASSERT_TRUE(r->on_timeout(make_test("t")));
  // The name "t" is in both calls, but the event tells them apart: only the timeout line may be
  // there, with no part of the started line before it.
  EXPECT_EQ(r.term->output(), "{ \"type\": \"test\", \"event\": \"timeout\", \"name\": \"t\" }\n");
}

}  // namespace
}  // namespace runner
