// The machine-readable reports and the listing, read back from the built
// programs: every JSON line parses and has its keys in order and its exact
// layout, every JUnit document is one well-formed line (read with xmllint),
// and --list agrees across formats, writes its log file and fails cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"
#include "tests/support/skip_on_windows.hpp"

namespace {

using OrderedJson = nlohmann::ordered_json;
using e2e::Env;
using e2e::read_file;
using e2e::with;
using testing::HasSubstr;

// BROKER and SEED stand in the order brain_split lists them, and the listing tests compare in that
// order. Both are views of literals, so code that concatenates them has to build a std::string
// first.
constexpr std::string_view BROKER = "broker_survives_brain_kill_and_respawns_it";
constexpr std::string_view SEED = "seed_anchor_survives_brain_cycle";
// What SAMPLE_SUITE_HOSTILE_NAMES=1 puts into names and messages.
const std::string HOSTILE = "<a & \"b\" 'c'\nd>";
// These three names are built from HOSTILE during start-up, and objects in one source file are
// initialised from top to bottom, so HOSTILE has to stay above them. The part before the first
// space is what check_span looks for in the source file.
const std::string HOSTILE_PASSES = "hostile::passes " + HOSTILE;
const std::string HOSTILE_FAILS = "hostile::fails " + HOSTILE;
const std::string HOSTILE_IGNORED = "hostile::ignored " + HOSTILE;

// The json and junit formats are unstable options: every machine run asks
// for them explicitly.
e2e::RunResult run_format(std::string_view program, std::string_view format, std::vector<std::string> args,
                          const Env& env) {
  // The fixed options go first and the caller's arguments follow unchanged, so "json" with
  // {"--list", "pass"} runs as -Z unstable-options --format json --list pass.
  std::vector<std::string> full{"-Z", "unstable-options", "--format", std::string(format)};
  full.insert(full.end(), args.begin(), args.end());
  return e2e::run({e2e::bin(program), std::move(full), with(env, "TESTRUN_UNSTABLE", "1")});
}

// Returns the lines without their line feeds. Text after the last line feed is not returned but
// fails the test: "a\nb\n" gives a and b with start at 4, the size, while "a\nb" gives only a and
// leaves start at 2 of 3. Empty text gives no lines and passes. Source files read for the span
// checks go through here too, so they must also end with a line feed.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "output does not end with a line feed:\n" << text;
  return lines;
}

// ---------------------------------------------------------------- JSON lines

// A double has many spellings; the reporter's must be plain positional
// notation with no exponent and no trailing zeros, and read back as the
// value nlohmann parsed.
testing::AssertionResult is_plain_decimal(std::string_view token, double value) {
  // The pattern wants a digit before the point, no leading zero and a last digit other than 0, so
  // 0.5 and 12.25 match while .5, 0.50, 1.0 and 1e-3 do not. A whole number without a point never
  // gets here, since nlohmann parses it as an integer.
  static const std::regex PLAIN(R"((0|[1-9][0-9]*)\.[0-9]*[1-9])");
  if (!std::regex_match(token.begin(), token.end(), PLAIN))
    return testing::AssertionFailure() << "not a plain decimal: " << token;
  // Exact comparison is intended: both sides come from the same digits, so a tolerance would only
  // hide a token that was cut in the wrong place.
  if (std::stod(std::string(token)) != value)
    return testing::AssertionFailure() << token << " does not read back as " << value;
  return testing::AssertionSuccess();
}

// Rebuilds the line from its parsed pairs in the written form, "{ ", pairs
// "\"key\": value" joined by ", ", " }", and compares it with the raw bytes.
testing::AssertionResult has_written_form(std::string_view raw, const OrderedJson& line) {
  // ordered_json keeps keys in the order they were read, which is what lets the rebuilt text match
  // the raw line. A key written twice is stored once, so such a line comes out shorter and fails
  // the final comparison.
  std::string expected = "{ ";
  bool first = true;
  for (const auto& item : line.items()) {
    if (!first) expected += ", ";
    first = false;
    expected += OrderedJson(item.key()).dump() + ": ";
    if (item.value().is_number_float()) {
      // The length built so far serves as an offset into the raw line, which holds only while both
      // texts are identical up to here. The comparison before the token is cut ensures that, and
      // also that start is not past the end of raw.
      const std::size_t start = expected.size();
      if (raw.substr(0, start) != expected)
        return testing::AssertionFailure() << "line differs before \"" << item.key() << "\": " << raw;
      // The token runs to the first character that is neither a digit nor a point, or to the end
      // of the line when there is none. From "0.25 }" it takes 0.25; from "1e-05 }" it takes only
      // 1, which is_plain_decimal then rejects.
      const std::size_t end = std::min(raw.find_first_not_of("0123456789.", start), raw.size());
      const std::string_view token = raw.substr(start, end - start);
      if (auto plain = is_plain_decimal(token, item.value().get<double>()); !plain) return plain;
      // The reporter's own digits are appended, not a dump of the double, because nlohmann may
      // spell the same value differently. The token has already been checked by itself.
      expected += token;
    } else {
      // Strings, booleans and integers must be spelled exactly as nlohmann dumps them by default,
      // so this comparison also fixes how quotes, line feeds and control characters are escaped.
      expected += item.value().dump();
    }
  }
  expected += " }";
  if (raw != expected)
    return testing::AssertionFailure() << "\nwritten:  " << raw << "\nexpected: " << expected;
  return testing::AssertionSuccess();
}

// The kinds describe how a value is written in JSON, not its unit: seconds stands for a number
// that may have a fraction, and is used for median and deviation as well as exec_time.
enum class Value { text, flag, count, seconds };

// nlohmann stores a non-negative integer as unsigned, so count turns down both -1 and 1.0. The
// seconds kind has to accept unsigned as well, because a whole value such as 0 is written without
// a point and does not parse as a float.
bool has_kind(const OrderedJson& value, Value kind) {
  switch (kind) {
    case Value::text: return value.is_string();
    case Value::flag: return value.is_boolean();
    case Value::count: return value.is_number_unsigned();
    case Value::seconds:
      return value.is_number_unsigned() || (value.is_number_float() && value.get<double>() >= 0);
  }
  // Each enumerator returns inside the switch, so this is reached only by a value outside the
  // enumeration.
  return false;
}

// The kind depends on the key alone, whatever the line type, so a key must keep one kind across
// the report. A new key needs an entry here as well as a place in documented_layout, or
// has_documented_keys rejects the lines that carry it.
const std::map<std::string, Value, std::less<>> VALUE_KINDS{
    {"type", Value::text},          {"event", Value::text},          {"name", Value::text},
    {"ignore", Value::flag},        {"ignore_message", Value::text}, {"source_path", Value::text},
    {"start_line", Value::count},   {"start_col", Value::count},     {"end_line", Value::count},
    {"end_col", Value::count},      {"tests", Value::count},         {"benchmarks", Value::count},
    {"total", Value::count},        {"ignored", Value::count},       {"test_count", Value::count},
    {"shuffle_seed", Value::count}, {"passed", Value::count},        {"failed", Value::count},
    {"measured", Value::count},     {"filtered_out", Value::count},  {"exec_time", Value::seconds},
    {"stdout", Value::text},        {"message", Value::text},        {"reason", Value::text},
    {"median", Value::seconds},     {"deviation", Value::seconds},   {"mib_per_second", Value::count},
};

// The keys a line must start with, then the optional keys that may follow,
// in order; each optional slot lists the keys that may fill it.
struct KeyLayout {
  std::vector<std::string> required;
  // A slot takes at most one key. {"message", "reason"} as the last slot allows either of them but
  // not both, and nothing after it.
  std::vector<std::vector<std::string>> optional;
};

// Chooses the layout from type and event, and for test lines also from where event stands. A
// combination that is not listed gives nullopt, which the caller reports as an unknown line type.
std::optional<KeyLayout> documented_layout(const OrderedJson& line) {
  const std::string type = line.value("type", "");
  const std::string event = line.value("event", "");
  // Start lines are written type, event, name and result lines type, name, event, so the second
  // key tells them apart. The size test comes first because a line with a single key has no second
  // element to look at.
  const bool event_second = line.size() > 1 && std::next(line.begin()).key() == "event";
  if (type == "suite" && event == "discovery") return KeyLayout{{"type", "event"}, {}};
  if (type == "suite" && event == "completed")
    return KeyLayout{{"type", "event", "tests", "benchmarks", "total", "ignored"}, {}};
  if (type == "suite" && event == "started")
    return KeyLayout{{"type", "event", "test_count"}, {{"shuffle_seed"}}};
  if (type == "suite" && (event == "ok" || event == "failed"))
    return KeyLayout{{"type", "event", "passed", "failed", "ignored", "measured", "filtered_out"},
                     {{"exec_time"}}};
  if ((type == "test" || type == "benchmark") && event == "discovered")
    return KeyLayout{{"type", "event", "name", "ignore", "ignore_message", "source_path", "start_line",
                      "start_col", "end_line", "end_col"},
                     {}};
  if (type == "test" && event_second && (event == "started" || event == "timeout"))
    return KeyLayout{{"type", "event", "name"}, {}};
  if (type == "test" && !event_second && (event == "ok" || event == "failed" || event == "ignored"))
    return KeyLayout{{"type", "name", "event"}, {{"exec_time"}, {"stdout"}, {"message", "reason"}}};
  // A finished benchmark has type "bench" and no event key, so event is empty here. The type
  // "benchmark" occurs only in listings.
  if (type == "bench") return KeyLayout{{"type", "name", "median", "deviation"}, {{"mib_per_second"}}};
  return std::nullopt;
}

// Works in two passes: the first checks that each key is known and its value has the right kind,
// the second walks the collected keys against the layout to check their order.
testing::AssertionResult has_documented_keys(const OrderedJson& line) {
  const auto layout = documented_layout(line);
  if (!layout) return testing::AssertionFailure() << "no such line type: " << line.dump();
  std::vector<std::string> keys;
  for (const auto& item : line.items()) {
    const auto kind = VALUE_KINDS.find(item.key());
    // The end test must come first, as kind->second may not be read when the key was not found.
    if (kind == VALUE_KINDS.end() || !has_kind(item.value(), kind->second))
      return testing::AssertionFailure()
             << "unknown key or wrong value kind: \"" << item.key() << "\" in " << line.dump();
    keys.push_back(item.key());
  }
  // Position of the next key not yet accounted for. For type, name, event, stdout, reason the
  // required keys bring it to 3, the exec_time slot does not match and leaves it there, stdout
  // moves it to 4 and reason to 5, the number of keys. With stdout ahead of exec_time it stops at
  // 4 and exec_time is reported as unexpected.
  std::size_t at = 0;
  for (const std::string& key : layout->required) {
    if (at == keys.size() || keys[at] != key)
      return testing::AssertionFailure()
             << "expected \"" << key << "\" at position " << at << " in " << line.dump();
    ++at;
  }
  for (const auto& slot : layout->optional) {
    if (at < keys.size() && std::ranges::find(slot, keys[at]) != slot.end()) ++at;
  }
  if (at != keys.size())
    return testing::AssertionFailure() << "unexpected \"" << keys[at] << "\" in " << line.dump();
  return testing::AssertionSuccess();
}

// Parses every line of a JSON report and checks its form and keys.
std::vector<OrderedJson> read_json_lines(const std::string& out) {
  // A line that does not parse fails the test and is left out, so the result can be shorter than
  // the output. A line that parses but breaks a rule is reported and still kept, which lets the
  // callers go on to check the totals.
  std::vector<OrderedJson> lines;
  for (const std::string& raw : split_lines(out)) {
    SCOPED_TRACE(raw);
    OrderedJson line;
    try {
      line = OrderedJson::parse(raw);
    } catch (const OrderedJson::parse_error& e) {
      ADD_FAILURE() << "not JSON: " << e.what();
      continue;
    }
    EXPECT_TRUE(line.is_object());
    EXPECT_TRUE(has_documented_keys(line));
    EXPECT_TRUE(has_written_form(raw, line));
    // The move has to come after the checks, since they read the line.
    lines.push_back(std::move(line));
  }
  return lines;
}

// Separates a test's result from its start line by the second key, as documented_layout does. The
// line must have a type and at least one more key. Benchmark results are not covered, so callers
// test for "bench" themselves.
bool is_result(const OrderedJson& line) {
  return line["type"] == "test" && std::next(line.begin()).key() == "name";
}

// Returns the first result with that name, or nullptr. Start lines are passed over, so a test that
// started and never finished is not found. The pointer refers into the caller's vector and is
// valid only while that vector lives unchanged.
const OrderedJson* result_of(const std::vector<OrderedJson>& lines, std::string_view name) {
  for (const OrderedJson& line : lines)
    if ((is_result(line) || line["type"] == "bench") && line["name"] == name) return &line;
  return nullptr;
}

// What a run's options decide about the optional pairs.
struct RunShape {
  // When set, check_run requires exec_time on results other than ignored ones; when clear, it
  // forbids it on test results. The finish line must have its own exec_time either way.
  bool timed = false;
  // Clear means a passing test must not carry stdout. Failing tests may carry it in both settings.
  bool show_output = false;
  // When set, the started line must show this seed; when empty, the key must be missing.
  std::optional<std::uint64_t> shuffle_seed{};
};

// A run: one started line first, one finish line last whose counts are the
// results in between, each test started once and finished once, the timing
// and output pairs where the options put them, and the exit status that
// matches the verdict.
void check_run(const std::vector<OrderedJson>& lines, const RunShape& shape, const e2e::RunResult& result) {
  // The first and last lines are used as two separate records below, so fewer than two lines
  // cannot be examined further.
  ASSERT_GE(lines.size(), 2u);
  const OrderedJson& started = lines.front();
  const OrderedJson& finish = lines.back();
  ASSERT_EQ(started["event"], "started");
  ASSERT_TRUE(finish["event"] == "ok" || finish["event"] == "failed") << finish.dump();
  if (shape.shuffle_seed) {
    // The null default turns a missing seed into an ordinary mismatch.
    EXPECT_EQ(started.value("shuffle_seed", OrderedJson()), *shape.shuffle_seed);
  } else {
    EXPECT_FALSE(started.contains("shuffle_seed"));
  }
  EXPECT_TRUE(finish.contains("exec_time"));

  // The maps rely on operator[] creating a zero for a name or key seen for the first time, so
  // nothing has to be registered beforehand.
  std::map<std::string, int> starts;
  std::map<std::string, int> ends;
  std::map<std::string, std::uint64_t> counts;
  // Starts after the started line and stops before the finish line. Writing i + 1 < size avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const OrderedJson& line = lines[i];
    SCOPED_TRACE(line.dump());
    const std::string name = line["name"];
    // A benchmark's result counts as measured and is not required to have a start line. A
    // benchmark that fails is reported as a test line and takes the path below.
    if (line["type"] == "bench") {
      ++counts["measured"];
      ++ends[name];
      continue;
    }
    if (!is_result(line)) {
      // A timeout line has a valid layout and the same key order as a start line, so without this
      // check it would be counted as a second start.
      ASSERT_NE(line["event"], "timeout") << "no test here runs for a minute";
      // Reading ends[name] also creates its entry with 0. A test that starts and never reports a
      // result therefore stays in the map at 0 and is caught by the loop after this one; without
      // the entry it would go unnoticed there.
      EXPECT_EQ(ends[name], 0) << "started after its result";
      ++starts[name];
      continue;
    }
    // Ignored tests are held to this as well: they too have one start line before their result.
    EXPECT_EQ(starts[name], 1) << "result without exactly one start";
    ++ends[name];
    const std::string event = line["event"];
    // The finish line calls the total "passed" where the result says "ok". The other events,
    // "failed" and "ignored", already have the name of their total.
    ++counts[event == "ok" ? "passed" : event];
    EXPECT_EQ(line.contains("exec_time"), shape.timed && event != "ignored");
    if (event == "ok" && !shape.show_output) {
      EXPECT_FALSE(line.contains("stdout"));
    }
    if (line.contains("stdout")) {
      // A test that printed nothing has no stdout key at all, so an empty string is wrong even
      // when output is shown.
      EXPECT_NE(line["stdout"], "");
    }
  }
  for (const auto& [name, count] : ends) EXPECT_EQ(count, 1) << name;
  // The announced count covers tests, ignored tests and benchmarks alike, because each of them has
  // an entry in ends.
  EXPECT_EQ(started["test_count"], ends.size());
  for (const char* key : {"passed", "failed", "ignored", "measured"})
    EXPECT_EQ(finish[key], counts[key]) << key;
  // A failed run must exit with 101 exactly, so a crash or another non-zero status does not pass
  // for a failed verdict.
  EXPECT_EQ(result.exit_code, finish["event"] == "ok" ? 0 : 101) << result.err;
}

// One run of a program with what is expected of it. The name becomes part of the gtest test name,
// so it must be unique in the table and consist of letters, digits and underscores.
struct JsonRunCase {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  Env env;
  RunShape shape;
  // Checks for this run alone, made after the general ones. It may be left empty, and the test
  // body looks before calling it.
  std::function<void(const std::vector<OrderedJson>&)> also;
};

// gtest finds this overload through the type's namespace and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const JsonRunCase& c, std::ostream* os) { *os << c.name; }

class JsonRun : public testing::TestWithParam<JsonRunCase> {};

TEST_P(JsonRun, EveryLineHasItsDocumentedKeysAndTheRunAddsUp) {
  const JsonRunCase& c = GetParam();
  const auto result = run_format(c.program, "json", c.args, c.env);
  // The output of a run that was stopped may end in the middle of a line, so it is not parsed.
  ASSERT_FALSE(result.timed_out);
  const std::vector<OrderedJson> lines = read_json_lines(result.out);
  check_run(lines, c.shape, result);
  if (c.also) c.also(lines);
}

// A null value stands for "the key must be absent", because value() returns the null default for a
// missing key. Passing OrderedJson() for stdout thus checks that the test reported no output. A
// null written in the report would not slip through, as has_kind accepts it for no kind.
void expect_field(const std::vector<OrderedJson>& lines, std::string_view name, const char* key,
                  const OrderedJson& value) {
  const OrderedJson* line = result_of(lines, name);
  ASSERT_NE(line, nullptr) << name;
  EXPECT_EQ(line->value(key, OrderedJson()), value) << line->dump();
}

// The reports put what a test writes to both streams into one text, so this is the expected stdout
// field as well as the expected system-out element.
const std::string PRINTS_OUTPUT = "hello on stdout\nhello on stderr\n";

INSTANTIATE_TEST_SUITE_P(
    Machine, JsonRun,
    testing::Values(
        JsonRunCase{"sample_all",
                    "sample_suite",
                    {"--test-threads", "4"},
                    {},
                    {},
                    [](const std::vector<OrderedJson>& lines) {
                      EXPECT_EQ(lines.back()["event"], "failed");
                      EXPECT_EQ(lines.back()["filtered_out"], 0);
                      expect_field(lines, "ignored::with_reason", "message", "needs a network");
                      // A test ignored without a reason has no message key, unlike the one above
                      // it.
                      expect_field(lines, "ignored::plain", "message", OrderedJson());
                      // This test fails without printing anything, so even a failure leaves stdout
                      // out.
                      expect_field(lines, "fail::returns_text", "stdout", OrderedJson());
                      // Invalid UTF-8 in the output is repaired, not dropped.
                      const OrderedJson* utf8 = result_of(lines, "fail::invalid_utf8");
                      ASSERT_NE(utf8, nullptr);
                      EXPECT_THAT(utf8->value("stdout", ""),
                                  HasSubstr("UTF-8: \xEF\xBF\xBD\xEF\xBF\xBD end\n"));
                    }},
        JsonRunCase{"sample_show_output",
                    "sample_suite",
                    {"--show-output", "pass", "panics"},
                    {},
                    {.show_output = true},
                    [](const std::vector<OrderedJson>& lines) {
                      // pass::prints gets its output only because of --show-output; pass::plain
                      // printed nothing and still has no stdout key.
                      expect_field(lines, "pass::prints", "stdout", PRINTS_OUTPUT);
                      expect_field(lines, "pass::plain", "stdout", OrderedJson());
                    }},
        JsonRunCase{"sample_report_time", "sample_suite", {"--report-time"}, {}, {.timed = true}, {}},
        JsonRunCase{"sample_shuffled",
                    "sample_suite",
                    {"--shuffle-seed", "42", "--test-threads", "1"},
                    {},
                    {.shuffle_seed = 42},
                    {}},
        JsonRunCase{"hostile_names",
                    "sample_suite",
                    {"--show-output", "--report-time", "hostile"},
                    {{"SAMPLE_SUITE_HOSTILE_NAMES", "1"}},
                    {.timed = true, .show_output = true},
                    [](const std::vector<OrderedJson>& lines) {
                      expect_field(lines, HOSTILE_PASSES, "event", "ok");
                      // JSON can carry the control byte as an escape, so it comes back unchanged
                      // here, while the JUnit document has to replace it.
                      expect_field(lines, HOSTILE_PASSES, "stdout",
                                   "<?xml version=\"1.0\"?> ]]> & \"quoted\" 'single' \x01 tab\there\n");
                      expect_field(lines, HOSTILE_IGNORED, "message", "ignored because " + HOSTILE);
                      const OrderedJson* failed = result_of(lines, HOSTILE_FAILS);
                      ASSERT_NE(failed, nullptr);
                      // The test does panic, but without the text it was expected to contain. The
                      // message explains that mismatch, while the panic itself is found in stdout.
                      EXPECT_THAT(failed->value("message", ""),
                                  HasSubstr("panic did not contain expected string"));
                      EXPECT_THAT(failed->value("stdout", ""), HasSubstr("panicked with " + HOSTILE + "\n"));
                    }},
        JsonRunCase{"benchmarks",
                    "sample_suite",
                    {"--bench", "bench"},
                    {},
                    {},
                    [](const std::vector<OrderedJson>& lines) {
                      const OrderedJson* sum = result_of(lines, "bench::sum");
                      ASSERT_NE(sum, nullptr);
                      EXPECT_EQ(sum->value("type", ""), "bench");
                      // The default of 0 makes a missing mib_per_second fail the comparison.
                      EXPECT_GT(sum->value("mib_per_second", 0u), 0u);
                      // The failing benchmark is found by its event, a key that the "bench" lines
                      // do not have, so this also shows that it is reported as a failed test.
                      expect_field(lines, "bench::fails", "event", "failed");
                    }},
        JsonRunCase{"time_limit_exceeded",
                    "sample_suite",
                    {"--ensure-time", "pass"},
                    {{"TESTRUN_TIME_INTEGRATION", "0,0"}},
                    {.timed = true},
                    [](const std::vector<OrderedJson>& lines) {
                      // With limits of 0 both tests run too long and turn from passed to failed.
                      // The cause is given under reason, which takes the place of message in the
                      // layout.
                      expect_field(lines, "pass::plain", "reason", "time limit exceeded");
                      expect_field(lines, "pass::prints", "reason", "time limit exceeded");
                      // The output is present without --show-output because the test now counts as
                      // failed.
                      expect_field(lines, "pass::prints", "stdout", PRINTS_OUTPUT);
                    }},
        JsonRunCase{"brain_split",
                    "brain_split",
                    {},
                    {},
                    {},
                    [](const std::vector<OrderedJson>& lines) {
                      expect_field(lines, BROKER, "event", "ok");
                      expect_field(lines, SEED, "event", "ok");
                      EXPECT_EQ(lines.back()["event"], "ok");
                      EXPECT_EQ(lines.back()["passed"], 2);
                    }}),
    [](const testing::TestParamInfo<JsonRunCase>& param_info) { return param_info.param.name; });

// ----------------------------------------------------------- JSON listings

// A row's name starts on the line its span starts on (the hostile names are
// assembled there from a prefix), and the span covers the name.
void check_span(const OrderedJson& line) {
  const std::vector<std::string> source =
      split_lines(e2e::read_source(line["source_path"].get<std::string>()));
  const std::uint64_t start = line["start_line"];
  // Line numbers count from 1, so both bounds are needed before start - 1 can be used as an index.
  ASSERT_GE(start, 1u);
  ASSERT_LE(start, source.size());
  const std::string name = line["name"];
  // Only the part before the first space is looked up, "hostile::passes" for HOSTILE_PASSES. A
  // name without a space is searched for whole, as find then returns npos and substr takes
  // everything.
  EXPECT_THAT(source[start - 1], HasSubstr(name.substr(0, name.find(' '))));
  EXPECT_EQ(line["end_line"], start);
  // The end column is one past the name, counted in bytes: pass::plain has 11, so a start at
  // column 5 ends at 16. For the hostile names the full assembled length counts, and the span
  // still ends on its first line although the name contains a line feed.
  EXPECT_EQ(line["end_col"].get<std::uint64_t>(), line["start_col"].get<std::uint64_t>() + name.size());
}

// A listing: the discovery line, one discovered line per row whose span
// points at the row in its source file, and the completed line whose counts
// are the discovered lines.
std::vector<OrderedJson> check_listing(const e2e::RunResult& result) {
  // The checks here do not stop the test, because gtest's fatal assertions need a function that
  // returns void. Callers must therefore check the size before they index the returned lines.
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::vector<OrderedJson> lines = read_json_lines(result.out);
  if (lines.size() < 2) {
    ADD_FAILURE() << "no listing:\n" << result.out;
    return lines;
  }
  EXPECT_EQ(lines.front()["event"], "discovery");
  const OrderedJson& completed = lines.back();
  EXPECT_EQ(completed["event"], "completed");
  std::uint64_t tests = 0, benchmarks = 0, ignored = 0;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const OrderedJson& line = lines[i];
    SCOPED_TRACE(line.dump());
    EXPECT_EQ(line["event"], "discovered");
    // The conditional yields one of the two counters itself, not a copy, so the increment reaches
    // the right one. Ignored rows are counted here too and once more in ignored.
    ++(line["type"] == "benchmark" ? benchmarks : tests);
    if (line["ignore"] == true) ++ignored;
    check_span(line);
  }
  EXPECT_EQ(completed["tests"], tests);
  EXPECT_EQ(completed["benchmarks"], benchmarks);
  EXPECT_EQ(completed["total"], tests + benchmarks);
  EXPECT_EQ(completed["ignored"], ignored);
  return lines;
}

// Selecting by event drops the discovery and completed lines, which have no name.
std::vector<std::string> discovered_names(const std::vector<OrderedJson>& lines) {
  std::vector<std::string> names;
  for (const OrderedJson& line : lines)
    if (line["event"] == "discovered") names.push_back(line["name"]);
  return names;
}

TEST(JsonListing, WholeTableFilteredAndWithIgnoredIncluded) {
  const auto all = check_listing(run_format("sample_suite", "json", {"--list"}, {}));
  ASSERT_FALSE(all.empty());
  // The expected text is parsed first, so its spacing does not matter. The two ignored rows are
  // among the 16 tests, and the total is 16 + 2 = 18.
  EXPECT_EQ(all.back(),
            OrderedJson::parse(R"({ "type": "suite", "event": "completed", "tests": 16, "benchmarks": 2,
                                         "total": 18, "ignored": 2 })"));

  const auto filtered = check_listing(run_format("sample_suite", "json", {"--list", "pass", "ignored"}, {}));
  // A row is listed when it matches either filter. The order is that of the suite's table, not of
  // the filters, which is why the ignored rows come before the pass rows.
  EXPECT_THAT(discovered_names(filtered),
              testing::ElementsAre("ignored::plain", "ignored::with_reason", "pass::plain", "pass::prints"));
  // Index 0 is the discovery line and 1 is ignored::plain, so ignored::with_reason is at 2. The
  // size test makes a short listing fail instead of being read past its end.
  const OrderedJson* reason = filtered.size() > 2 ? &filtered[2] : nullptr;
  ASSERT_NE(reason, nullptr);
  EXPECT_EQ((*reason)["ignore_message"], "needs a network");

  // With ignored rows included they are listed as runnable and not counted.
  const auto included =
      check_listing(run_format("sample_suite", "json", {"--list", "--include-ignored", "ignored"}, {}));
  // Two rows between the discovery and completed lines make four.
  ASSERT_EQ(included.size(), 4u);
  EXPECT_EQ(included[1]["ignore"], false);
  EXPECT_EQ(included.back()["ignored"], 0);

  const auto nothing = check_listing(run_format("sample_suite", "json", {"--list", "no_such_test"}, {}));
  // A filter that matches nothing is no error: the discovery and completed lines are still
  // written, with no rows between them.
  EXPECT_EQ(nothing.size(), 2u);
}

TEST(JsonListing, BrainSplitRowsPointIntoTheSuiteSource) {
  const auto lines = check_listing(run_format("brain_split", "json", {"--list"}, {}));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_THAT(discovered_names(lines), testing::ElementsAre(BROKER, SEED));
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(lines[i]["source_path"], "suite/brain_split.cpp");
    // The span starts at the test's name.
    const auto source = split_lines(e2e::read_source("suite/brain_split.cpp"));
    const std::string name = lines[i]["name"];
    const std::string& at = source.at(lines[i]["start_line"].get<std::size_t>() - 1);
    // Stricter than check_span, which accepts the name anywhere on the line: here the text at the
    // start column must be the name itself. Columns count from 1 as lines do, hence the - 1.
    EXPECT_EQ(at.substr(lines[i]["start_col"].get<std::size_t>() - 1, name.size()), name) << at;
  }
  EXPECT_EQ(lines.back()["tests"], 2);
}

TEST(JsonListing, HostileNamesAndMessagesSurviveEscaping) {
  const auto lines = check_listing(
      run_format("sample_suite", "json", {"--list", "hostile"}, {{"SAMPLE_SUITE_HOSTILE_NAMES", "1"}}));
  EXPECT_THAT(discovered_names(lines), testing::ElementsAre(HOSTILE_PASSES, HOSTILE_FAILS, HOSTILE_IGNORED));
  ASSERT_EQ(lines.size(), 5u);
  // The third row is at index 3, since the discovery line comes before the rows.
  EXPECT_EQ(lines[3]["ignore_message"], "ignored because " + HOSTILE);
}

// -------------------------------------------------------------- JUnit XML

// A document in a file of its own, read back with xmllint. A missing
// xmllint fails the test: the test command installs it.
class XmlDocument {
 public:
  explicit XmlDocument(const std::string& text) : dir_(platform::TempDir::create()) {
    // A constructor cannot use gtest's fatal assertions, so a failure is recorded here and the
    // path is set only when the directory exists.
    EXPECT_TRUE(dir_.has_value());
    if (dir_) path_ = dir_->path() + "/report.xml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint opens it. Binary mode keeps the bytes as the program wrote them.
    std::ofstream(path_, std::ios::binary) << text;
  }

  // The file goes last, after the options. The arguments are taken by value, so adding it does not
  // change the caller's list.
  e2e::RunResult lint(std::vector<std::string> args) const {
    args.push_back(path_);
    return e2e::run({"xmllint", std::move(args), {}});
  }

  // The string value of an XPath expression, as the parser sees it.
  std::string xpath(const std::string& expression) const {
    auto result = lint({"--xpath", expression});
    EXPECT_EQ(result.exit_code, 0) << expression << ": " << result.err;
    // xmllint puts a line feed after the value it prints. Only one is removed, so a value that
    // ends with its own, such as PRINTS_OUTPUT, keeps it.
    if (result.out.ends_with('\n')) result.out.pop_back();
    return result.out;
  }

 private:
  // Held for as long as the document, because each lint call reads the file in it again.
  platform::Result<platform::TempDir> dir_;
  std::string path_;
};

// One line with the declaration in front and the only line feed at the
// end; well-formed; the suite's counts agree with its testcase elements;
// time-limit failures carry no output; the exit status matches.
void check_document(const e2e::RunResult& result, const XmlDocument& doc) {
  EXPECT_TRUE(result.out.starts_with(R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite )"))
      << result.out;
  EXPECT_TRUE(result.out.ends_with("</testsuites>\n")) << result.out;
  // Together with the ending checked above, a count of one means that no line feed occurs inside
  // the document, so those in names, messages and output have to be written as character
  // references.
  EXPECT_EQ(std::ranges::count(result.out, '\n'), 1) << result.out;
  const auto lint = doc.lint({"--noout"});
  // The queries below make sense only for a document that parses; without a value to print,
  // std::stoul would throw instead of giving a readable failure.
  ASSERT_EQ(lint.exit_code, 0) << lint.err << "\n" << result.out;
  EXPECT_EQ(lint.err, "");

  const std::string failures = doc.xpath("string(/testsuites/testsuite/@failures)");
  EXPECT_EQ(failures, doc.xpath("count(//testcase[failure])"));
  // Ignored tests are part of the tests attribute but have no testcase element. A run with two
  // ignored tests and nothing else has tests 2, no elements and skipped 2, and 2 = 0 + 2.
  EXPECT_EQ(
      std::stoul(doc.xpath("string(//testsuite/@tests)")),
      std::stoul(doc.xpath("count(//testcase)")) + std::stoul(doc.xpath("string(//testsuite/@skipped)")));
  EXPECT_EQ(doc.xpath("count(//testcase[failure/@type='timeout']/system-out)"), "0");
  // node() matches any child, text included, so the suite's own system-out must be completely
  // empty.
  EXPECT_EQ(doc.xpath("count(/testsuites/testsuite/system-out[node()])"), "0");
  EXPECT_EQ(result.exit_code, failures == "0" ? 0 : 101) << result.err;
}

// The JUnit counterpart of JsonRunCase, with the same rules for the name and for an empty also.
struct JunitCase {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  Env env;
  // Receives the raw result as well as the document, for checks that need the exact bytes or the
  // exit status.
  std::function<void(const e2e::RunResult&, const XmlDocument&)> also;
};

void PrintTo(const JunitCase& c, std::ostream* os) { *os << c.name; }

class JunitRun : public testing::TestWithParam<JunitCase> {};

TEST_P(JunitRun, DocumentIsOneWellFormedLineThatAddsUp) {
  // Comes before the run so that nothing is started on a platform where the result could not be
  // read back.
  SKIP_ON_WINDOWS(
      "the document is read back with xmllint, a Linux program that a Windows process cannot "
      "start");
  const JunitCase& c = GetParam();
  const auto result = run_format(c.program, "junit", c.args, c.env);
  ASSERT_FALSE(result.timed_out);
  const XmlDocument doc(result.out);
  check_document(result, doc);
  if (c.also) c.also(result, doc);
}

// Compared byte for byte, so the space before the closing bracket of testsuite counts. The line
// feed is a literal of its own because a raw string would keep the backslash as text.
const std::string EMPTY_DOCUMENT =
    R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" )"
    R"(errors="0" failures="0" tests="0" skipped="0" ><system-out/><system-err/></testsuite></testsuites>)"
    "\n";

INSTANTIATE_TEST_SUITE_P(
    Machine, JunitRun,
    testing::Values(
        JunitCase{"passes",
                  "sample_suite",
                  {"pass"},
                  {},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    EXPECT_EQ(doc.xpath("count(//testcase)"), "2");
                    EXPECT_EQ(doc.xpath("count(//testcase/system-out)"), "0");
                    // Without a timing option the attribute is still present and reads exactly 0.
                    EXPECT_EQ(doc.xpath("string(//testcase[@name='pass::plain']/@time)"), "0");
                  }},
        JunitCase{"passes_show_output",
                  "sample_suite",
                  {"--show-output", "pass"},
                  {},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    EXPECT_EQ(doc.xpath("string(//testcase[@name='pass::prints']/system-out)"),
                              PRINTS_OUTPUT);
                    // A passing test that printed nothing has no child elements, even with
                    // --show-output.
                    EXPECT_EQ(doc.xpath("count(//testcase[@name='pass::plain']/*)"), "0");
                  }},
        JunitCase{"failures",
                  "sample_suite",
                  {"fail"},
                  {},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    // bench::fails matches too; without --bench it runs once as a test.
                    EXPECT_EQ(doc.xpath("count(//failure[@type='assert'])"), "6");
                    // The test's own output comes first, and the panic text, which names the
                    // thread after the test, follows it after an empty line.
                    EXPECT_THAT(
                        doc.xpath("string(//testcase[@name='fail::panic_message']/system-out)"),
                        testing::StartsWith("about to check the answer\n\nthread 'fail::panic_message'"));
                    EXPECT_THAT(doc.xpath("string(//testcase[@name='fail::invalid_utf8']/system-out)"),
                                HasSubstr("UTF-8: \xEF\xBF\xBD\xEF\xBF\xBD end\n"));
                    EXPECT_EQ(doc.xpath("count(//testcase[@name='fail::returns_text']/system-out)"), "0");
                  }},
        JunitCase{"failures_with_messages",
                  "sample_suite",
                  {"panics"},
                  {},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    EXPECT_EQ(doc.xpath("count(//failure[@message])"), "3");
                    // An XML parser turns a bare line feed in an attribute into a space, so
                    // reading these line feeds back shows that they were written as character
                    // references.
                    EXPECT_EQ(
                        doc.xpath("string(//testcase[@name='panics::message_mismatch']/failure/@message)"),
                        "panic did not contain expected string\n      panic message: \"bang\"\n"
                        " expected substring: \"boom\"");
                  }},
        JunitCase{"time_limit_exceeded",
                  "sample_suite",
                  {"--ensure-time", "pass"},
                  {{"TESTRUN_TIME_INTEGRATION", "0,0"}},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    EXPECT_EQ(doc.xpath("count(//failure[@type='timeout'])"), "2");
                    // --ensure-time also switches timing on, so the time is measured and no longer
                    // the fixed 0.
                    EXPECT_EQ(doc.xpath("count(//testcase[@time='0'])"), "0") << "timing is on";
                  }},
        JunitCase{"slow_test_over_its_limit",
                  "sample_suite",
                  {"--ensure-time", "slow"},
                  {{"SAMPLE_SUITE_SLEEP_MS", "300"}, {"TESTRUN_TIME_INTEGRATION", "100,200"}},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    EXPECT_EQ(doc.xpath("string(//testcase[@name='slow::sleeps']/failure/@type)"), "timeout");
                    // The test sleeps 300 ms against limits of 100 and 200, and the attribute is
                    // in seconds, so at least 0.3 is expected.
                    EXPECT_GE(std::stod(doc.xpath("string(//testcase[@name='slow::sleeps']/@time)")), 0.3);
                  }},
        JunitCase{"ignored",
                  "sample_suite",
                  {"ignored"},
                  {},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    EXPECT_EQ(doc.xpath("string(//testsuite/@skipped)"), "2");
                    // Ignored tests appear only in the skipped count, not as elements.
                    EXPECT_EQ(doc.xpath("count(//testcase)"), "0");
                  }},
        JunitCase{"hostile_names",
                  "sample_suite",
                  {"--show-output", "--test-threads", "1", "hostile"},
                  {{"SAMPLE_SUITE_HOSTILE_NAMES", "1"}},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    // Elements are picked by position, which is why this case runs on one thread:
                    // with more, the tests could finish in another order. The third hostile test
                    // is ignored and has no element, so positions 1 and 2 are the ones that ran.
                    EXPECT_EQ(doc.xpath("string(//testcase[1]/@name)"), HOSTILE_PASSES);
                    // The control byte is not an XML character and reads back as U+FFFD.
                    EXPECT_EQ(doc.xpath("string(//testcase[1]/system-out)"),
                              "<?xml version=\"1.0\"?> ]]> & \"quoted\" 'single' \xEF\xBF\xBD tab\there\n");
                    EXPECT_EQ(doc.xpath("string(//testcase[2]/@name)"), HOSTILE_FAILS);
                    EXPECT_THAT(doc.xpath("string(//testcase[2]/failure/@message)"),
                                testing::StartsWith("panic did not contain expected string\n"));
                    EXPECT_THAT(doc.xpath("string(//testcase[2]/system-out)"),
                                HasSubstr("panicked with " + HOSTILE + "\n"));
                    EXPECT_EQ(doc.xpath("string(//testsuite/@skipped)"), "1");
                  }},
        JunitCase{
            "empty_run",
            "sample_suite",
            {"no_such_test"},
            {},
            [](const e2e::RunResult& result, const XmlDocument&) { EXPECT_EQ(result.out, EMPTY_DOCUMENT); }},
        JunitCase{"benchmarks",
                  "sample_suite",
                  {"--bench", "bench"},
                  {},
                  [](const e2e::RunResult&, const XmlDocument& doc) {
                    // A benchmark's class name has a "benchmark::" prefix, while the tests of
                    // brain_split have plain "integration".
                    EXPECT_EQ(doc.xpath("string(//testcase[@name='bench::sum']/@classname)"),
                              "benchmark::integration");
                    EXPECT_EQ(doc.xpath("count(//testcase[@name='bench::fails']/failure)"), "1");
                  }},
        JunitCase{"brain_split",
                  "brain_split",
                  {},
                  {},
                  [](const e2e::RunResult& result, const XmlDocument& doc) {
                    EXPECT_EQ(result.exit_code, 0);
                    EXPECT_EQ(doc.xpath("count(//testcase[@classname='integration'][@time='0'])"), "2");
                    // No child elements means neither a failure nor any output on either test.
                    EXPECT_EQ(doc.xpath("count(//testcase[*])"), "0");
                  }}),
    [](const testing::TestParamInfo<JunitCase>& param_info) { return param_info.param.name; });

// ----------------------------------------------------------------- Listing

std::string count_phrase(std::uint64_t count, const std::string& word) {
  // Only 1 takes the singular: "1 test", but "0 tests" and "2 tests".
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The pretty, terse and junit listings name the rows the JSON listing
// names, in its order; junit prints the pretty listing.
TEST(Listing, FormatsAgreeWithAndWithoutFilters) {
  for (const std::vector<std::string>& filters :
       std::vector<std::vector<std::string>>{{}, {"pass", "ignored"}, {"bench"}, {"no_such_test"}}) {
    SCOPED_TRACE(testing::PrintToString(filters));
    auto args = filters;
    // The same list, with --list in front of the filters, is used for all four formats, so a
    // difference can come only from the format.
    args.insert(args.begin(), "--list");
    // The JSON listing is the reference for the others, and check_listing has already compared it
    // with the source files and its own counts.
    const auto json = check_listing(run_format("sample_suite", "json", args, {}));
    ASSERT_GE(json.size(), 2u);
    std::string rows;
    for (std::size_t i = 1; i + 1 < json.size(); ++i)
      rows += json[i]["name"].get<std::string>() + ": " + json[i]["type"].get<std::string>() + "\n";
    const OrderedJson& counts = json.back();
    // The empty line separates the rows from the counts and is left out when there are no rows, so
    // no_such_test prints just "0 tests, 0 benchmarks".
    const std::string pretty_listing = rows + (rows.empty() ? "" : "\n") +
                                       count_phrase(counts["tests"], "test") + ", " +
                                       count_phrase(counts["benchmarks"], "benchmark") + "\n";

    // Run without --format, which shows that pretty is the default and needs no unstable option.
    const auto pretty = e2e::run({e2e::bin("sample_suite"), args, {}});
    EXPECT_EQ(pretty.out, pretty_listing);
    const auto terse = run_format("sample_suite", "terse", args, {});
    // The terse listing has the rows alone, without the empty line and the counts.
    EXPECT_EQ(terse.out, rows);
    const auto junit = run_format("sample_suite", "junit", args, {});
    EXPECT_EQ(junit.out, pretty_listing);
    for (const auto* run : {&pretty, &terse, &junit}) {
      EXPECT_EQ(run->exit_code, 0);
      EXPECT_EQ(run->err, "");
    }
  }
}

// The log names every listed row, "KIND NAME", one line each, in listing
// order, whatever the format; a file that was there is emptied first.
TEST(Listing, LogFileHoldsOneLinePerListedRow) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp.has_value());
  const std::string log = temp->path() + "/out.log";
  struct Case {
    std::string program;
    std::string format;
    std::vector<std::string> filters;
    std::string expected;
  };
  // The expected text follows the suite's table, so the benchmark comes first although its filter
  // is given last.
  const std::vector<Case> cases{
      {"sample_suite",
       "pretty",
       {"pass", "bench::sum"},
       "benchmark bench::sum\ntest pass::plain\ntest pass::prints\n"},
      {"sample_suite", "json", {"ignored"}, "test ignored::plain\ntest ignored::with_reason\n"},
      {"sample_suite", "terse", {"no_such_test"}, ""},
      {"brain_split",
       "pretty",
       {},
       std::string("test ") + std::string(BROKER) + "\ntest " + std::string(SEED) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " " + c.format + " " + testing::PrintToString(c.filters));
    // Old content is put back before each case. Appending to the file, or writing over it without
    // emptying it, would leave some of this text behind, and the case without rows shows that the
    // file is emptied even when nothing is logged.
    std::ofstream(log, std::ios::binary) << "left from an earlier run\nand more\n";
    std::vector<std::string> args{"--list", "--logfile", log};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    const auto result = run_format(c.program, c.format, args, {});
    EXPECT_EQ(result.exit_code, 0);
    // The warning ends without a line feed, so the comparison is exact.
    EXPECT_EQ(result.err, "warning: `--logfile` is deprecated");
    EXPECT_EQ(read_file(log), c.expected);
  }
}

TEST(Listing, LogFileInMissingDirectoryEndsWithAnIoErrorAndListsNothing) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp.has_value());
  const std::string log = temp->path() + "/missing/x.log";
  // The log file is opened before any row is printed, so the result must be the same in each
  // format: status 101 and nothing on standard output.
  for (const std::string format : {"pretty", "terse", "json", "junit"}) {
    SCOPED_TRACE(format);
    const auto result = run_format("sample_suite", format, {"--list", "--logfile", log}, {});
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_EQ(result.out, "");
    // The error follows the warning directly because the warning has no line feed, which gives
    // "deprecatederror:".
    const std::string prefix = "warning: `--logfile` is deprecatederror: io error when listing tests: ";
    // Must hold before the prefix is cut off, or the description would start at an arbitrary
    // place.
    ASSERT_TRUE(result.err.starts_with(prefix)) << result.err;
    const std::string description = result.err.substr(prefix.size());
    EXPECT_TRUE(description.ends_with('\n')) << description;
    EXPECT_EQ(std::ranges::count(description, '\n'), 1) << description;
    // The rendering names the kind and, for a system error, its code and text.
    EXPECT_THAT(description, HasSubstr(" (os error "));
    EXPECT_THAT(description, HasSubstr("not found"));
  }
  // The failed run must not have created the missing directory.
  EXPECT_FALSE(std::ifstream(temp->path() + "/missing").good());
}

}  // namespace
