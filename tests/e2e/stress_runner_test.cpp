// Stress of the runner: 2,000 tests of mixed outcomes on 16 worker threads.
// Read back from the JSON report, every test starts once and completes once
// with only its own output, and the tally adds up; without capture, the
// panic reports on standard error stay whole.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/e2e_support.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Must stay a multiple of 4, because the outcomes come in groups of four and the tests count on
// equal shares. The uncaptured test also spells out its tally for 2,000 rows: 1000, 500 and 500.
constexpr int MIXED_ROWS = 2000;

// What the report said of one test. A later result line overwrites the stored one, so the number
// of results must be checked to be 1 before the stored line is relied on.
struct Seen {
  int started = 0;
  int results = 0;
  bool result_after_start = false;
  nlohmann::json result;
};

// Pads with zeros to five digits, so 42 gives mixed::row_00042. The index must stay below 100,000:
// a sixth digit would wrap the unsigned subtraction.
std::string row_name(int index) {
  std::string number = std::to_string(index);
  number.insert(0, 5 - number.size(), '0');
  return "mixed::row_" + number;
}

// Searches on from the place of the last removal. The piece must not be empty, since an empty one
// is found again at once and the loop would not end.
std::string without(std::string text, const std::string& piece) {
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
    text.erase(at, piece.size());
  return text;
}

TEST(RunnerStress, TwoThousandTestsOnSixteenThreadsReportEachResultOnce) {
  const auto run =
      e2e::run({e2e::bin("sample_suite"),
                {"--test-threads", "16", "--format", "json", "-Z", "unstable-options", "mixed::"},
                {{"SAMPLE_SUITE_MIXED_ROWS", std::to_string(MIXED_ROWS)}, {"TESTRUN_UNSTABLE", "1"}},
                std::chrono::milliseconds(60'000)});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 101) << run.err.substr(0, 2000);

  std::map<std::string, Seen> seen;
  std::vector<nlohmann::json> suite_lines;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // With exceptions off, a broken line gives a discarded value, which is no object, so the
    // assertion below can show the line.
    const auto json = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(json.is_object()) << "not a JSON line: " << line.substr(0, 200);
    if (json["type"] == "suite") {
      suite_lines.push_back(json);
      continue;
    }
    ASSERT_EQ(json["type"], "test") << line;
    // The first line about a name creates its entry with zero counts. An unexpected name therefore
    // adds an entry and upsets the size check after the loop.
    Seen& test = seen[json["name"].get<std::string>()];
    if (json["event"] == "started") {
      ++test.started;
    } else {
      ++test.results;
      test.result_after_start = test.started == 1;
      test.result = json;
    }
  }

  ASSERT_EQ(seen.size(), static_cast<std::size_t>(MIXED_ROWS));
  int passed = 0, failed = 0, ignored = 0;
  for (int index = 0; index < MIXED_ROWS; ++index) {
    const std::string name = row_name(index);
    SCOPED_TRACE(name);
    const auto found = seen.find(name);
    ASSERT_NE(found, seen.end());
    const Seen& test = found->second;
    EXPECT_EQ(test.started, 1);
    ASSERT_EQ(test.results, 1);
    EXPECT_TRUE(test.result_after_start);
    // The rows take turns: silent pass, print and pass, print and panic, ignored.
    switch (index % 4) {
      case 0:
      case 1:
        EXPECT_EQ(test.result["event"], "ok");
        // The second row of each four prints and passes, so this shows that a passing test's
        // output is left out of its result.
        EXPECT_FALSE(test.result.contains("stdout"));
        ++passed;
        break;
      case 2: {
        EXPECT_EQ(test.result["event"], "failed");
        // Its own print, then its own panic report, nobody else's bytes.
        const std::string out = test.result.value("stdout", "");
        EXPECT_THAT(out, StartsWith(name + " prints\n\nthread '" + name + "' ("));
        EXPECT_THAT(out, HasSubstr("\n" + name + " fails\n"));
        // The names have equal length, so one is never the beginning of another; once its own name
        // is removed, a remaining "mixed::" comes from another test.
        EXPECT_EQ(without(out, name).find("mixed::"), std::string::npos) << out;
        ++failed;
        break;
      }
      default: EXPECT_EQ(test.result["event"], "ignored"); ++ignored;
    }
  }

  ASSERT_EQ(suite_lines.size(), 2u);
  EXPECT_EQ(suite_lines[0]["event"], "started");
  EXPECT_EQ(suite_lines[0]["test_count"], MIXED_ROWS);
  const auto& tally = suite_lines[1];
  EXPECT_EQ(tally["event"], "failed");
  EXPECT_EQ(tally["passed"], passed);
  EXPECT_EQ(tally["failed"], failed);
  EXPECT_EQ(tally["ignored"], ignored);
  EXPECT_EQ(tally["measured"], 0);
  EXPECT_EQ(tally["filtered_out"], 18);
  EXPECT_EQ(passed + failed + ignored, MIXED_ROWS);
}

// Without capture, 500 tests panic on 16 threads at once straight onto
// standard error: the reports must come out whole, one per failing test.
TEST(RunnerStress, UncapturedPanicReportsOfParallelTestsNeverInterleave) {
  const auto run = e2e::run({e2e::bin("sample_suite"),
                             {"--nocapture", "--test-threads", "16", "mixed::"},
                             {{"SAMPLE_SUITE_MIXED_ROWS", std::to_string(MIXED_ROWS)}},
                             std::chrono::milliseconds(60'000)});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_THAT(run.out, HasSubstr("test result: FAILED. 1000 passed; 500 failed; 500 ignored;"));

  const std::string start = "\nthread '";
  const std::string note =
      "note: run with `TESTRUN_BACKTRACE=1` environment variable to display a backtrace\n";
  std::map<std::string, int> reports;
  int notes = 0;
  ASSERT_THAT(run.err, StartsWith(start));
  for (std::size_t at = 0; at < run.err.size();) {
    // Searching from at + 1 passes over the marker that the current report begins with. The last
    // report runs to the end of the text.
    std::size_t next = run.err.find(start, at + 1);
    if (next == std::string::npos) next = run.err.size();
    std::string report = run.err.substr(at, next - at);
    at = next;
    if (report.ends_with(note)) {
      // The hint may follow any one report but appears once in the whole run, so it is counted and
      // cut off before the exact comparison.
      ++notes;
      report.resize(report.size() - note.size());
    }
    // "\nthread 'NAME' (TID) panicked at tests/fixtures/sample_suite.cpp:L:C:\nNAME fails\n"
    const std::size_t name_end = report.find('\'', start.size());
    ASSERT_NE(name_end, std::string::npos) << report;
    const std::string name = report.substr(start.size(), name_end - start.size());
    const std::size_t location = report.find(") panicked at tests/fixtures/sample_suite.cpp:", name_end);
    // A search that starts at npos finds nothing, so a missing location makes both values npos.
    const std::size_t message = report.find(":\n", location);
    ASSERT_TRUE(location != std::string::npos && message != std::string::npos) << report;
    // Equality up to the next report catches bytes of another one mixed in or trailing.
    EXPECT_EQ(report.substr(message + 2), name + " fails\n") << report;
    ++reports[name];
  }
  EXPECT_EQ(notes, 1);
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(MIXED_ROWS / 4));
  // The failing rows are 2, 6, 10 and so on up to 1998. Indexing a missing name adds it with count
  // 0, which fails the check.
  for (int index = 2; index < MIXED_ROWS; index += 4)
    EXPECT_EQ(reports[row_name(index)], 1) << row_name(index);
}

}  // namespace
