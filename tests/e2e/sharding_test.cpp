// Runs split over machines by a test system's variables, seen from outside:
// the shards of one selection partition it, a shuffle reorders within a
// shard only, malformed values stop the run, the status file is created, the
// JUnit copy goes to its file while the console keeps its format, and the
// test system's filter narrows the selection.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"

namespace {

using Json = nlohmann::json;
using e2e::Env;
using e2e::with;

using e2e::UNSTABLE;
// The selection every sharded run splits: the sample suite without its
// benchmarks (16 rows), one test at a time so the order is the run order.
const std::vector<std::string> SELECTION{"--skip", "bench::", "--test-threads", "1"};

// Sets both variables together, because a run given only one of them stops with an error. The
// index counts from 0, so the shards of 3 are 0, 1 and 2.
Env shard_env(int index, int total) {
  return with(with(UNSTABLE, "TEST_SHARD_INDEX", std::to_string(index)), "TEST_TOTAL_SHARDS",
              std::to_string(total));
}

// The names of the tests whose results a JSON run reported, in result order.
std::vector<std::string> run_names(const Env& env, std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"-Z", "unstable-options", "--format", "json"};
  args.insert(args.end(), SELECTION.begin(), SELECTION.end());
  args.insert(args.end(), extra.begin(), extra.end());
  const e2e::RunResult result = e2e::run({e2e::bin("sample_suite"), args, env});
  // A failing test in the selection makes the run exit with 101, which is as valid here as 0. This
  // is an EXPECT because the ASSERT macros need a function that returns void.
  EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 101) << result.err;
  std::vector<std::string> names;
  std::size_t start = 0;
  // Only text ended by a newline is parsed; a tail without one is left out. A line that is not
  // JSON makes parse throw, which fails the calling test.
  for (auto end = result.out.find('\n'); end != std::string::npos; end = result.out.find('\n', start)) {
    const Json line = Json::parse(result.out.substr(start, end - start));
    start = end + 1;
    const std::string event = line.value("event", "");
    // Keeps the three outcomes and drops other events such as the start, so a name is listed once
    // per result. The defaults given to value() keep a line without these keys from throwing.
    if (line.value("type", "") == "test" && (event == "ok" || event == "failed" || event == "ignored")) {
      names.push_back(line["name"]);
    }
  }
  return names;
}

TEST(Sharding, ShardsPartitionTheSelection) {
  const std::vector<std::string> whole = run_names(UNSTABLE);
  // Stops on a wrong count, since an empty reference would match empty shards and prove nothing.
  ASSERT_EQ(whole.size(), 16u);
  for (const int total : {1, 2, 3, 7}) {
    SCOPED_TRACE("shards: " + std::to_string(total));
    // A multiset keeps duplicates, so a test run by two shards shows up where a set would hide it.
    std::multiset<std::string> union_of_shards;
    for (int index = 0; index < total; ++index) {
      const std::vector<std::string> shard = run_names(shard_env(index, total));
      // A shard keeps every total-th test of the selection, from its index.
      std::vector<std::string> expected;
      // With 16 tests and 3 shards, index 1 takes positions 1, 4, 7, 10 and 13, while index 0
      // takes six tests, ending at 15. With 7 shards, indexes 0 and 1 get three tests and the
      // others two.
      for (std::size_t at = static_cast<std::size_t>(index); at < whole.size();
           at += static_cast<std::size_t>(total)) {
        expected.push_back(whole[at]);
      }
      EXPECT_EQ(shard, expected) << "shard " << index;
      union_of_shards.insert(shard.begin(), shard.end());
    }
    EXPECT_EQ(union_of_shards, std::multiset<std::string>(whole.begin(), whole.end()));
  }
}

// Runs each of three shards with and without a fixed seed. Equal multisets show that the seed has
// no say in which tests a shard holds, so the split cannot depend on the shuffled order.
TEST(Sharding, ASeedShufflesWithinEachShard) {
  const std::vector<std::string> seed{"--shuffle-seed", "5"};
  bool reordered = false;
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE("shard " + std::to_string(index));
    const std::vector<std::string> plain = run_names(shard_env(index, 3));
    const std::vector<std::string> shuffled = run_names(shard_env(index, 3), seed);
    EXPECT_EQ(std::multiset<std::string>(shuffled.begin(), shuffled.end()),
              std::multiset<std::string>(plain.begin(), plain.end()));
    // A shuffle may happen to leave a short list in its old order, so one changed shard out of
    // three is enough.
    reordered = reordered || shuffled != plain;
  }
  EXPECT_TRUE(reordered) << "the seed changed the order of no shard";
}

TEST(Sharding, MalformedValuesStopTheRun) {
  // An environment that must be refused, with the complete standard error expected for it, newline
  // included.
  struct Case {
    Env env;
    std::string error;
  };
  // The index is zero-based, so 3 of 3 is already out of range and 2 is the highest allowed. An
  // empty value counts as malformed, not as unset. Index 0 is not below a total of 0 either, yet
  // that message names the total, so a bad total takes precedence. The last two cases set one
  // variable without the other.
  const std::vector<Case> cases = {
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
       "error: TEST_SHARD_INDEX must be a whole number below TEST_TOTAL_SHARDS (3), not `3`\n"},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
       "error: TEST_SHARD_INDEX must be a whole number below TEST_TOTAL_SHARDS (3), not `-1`\n"},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "one"}},
       "error: TEST_SHARD_INDEX must be a whole number below TEST_TOTAL_SHARDS (3), not `one`\n"},
      {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", ""}},
       "error: TEST_SHARD_INDEX must be a whole number below TEST_TOTAL_SHARDS (3), not ``\n"},
      {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
       "error: TEST_TOTAL_SHARDS must be a whole number above 0, not `0`\n"},
      {{{"TEST_TOTAL_SHARDS", "-2"}, {"TEST_SHARD_INDEX", "0"}},
       "error: TEST_TOTAL_SHARDS must be a whole number above 0, not `-2`\n"},
      {{{"TEST_TOTAL_SHARDS", "2.5"}, {"TEST_SHARD_INDEX", "0"}},
       "error: TEST_TOTAL_SHARDS must be a whole number above 0, not `2.5`\n"},
      {{{"TEST_TOTAL_SHARDS", "3"}}, "error: TEST_TOTAL_SHARDS is set but TEST_SHARD_INDEX is not\n"},
      {{{"TEST_SHARD_INDEX", "0"}}, "error: TEST_SHARD_INDEX is set but TEST_TOTAL_SHARDS is not\n"},
  };
  for (const Case& c : cases) {
    // Listing must refuse the values just as a run does, so each case starts the binary twice.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
      SCOPED_TRACE(c.error + (args.empty() ? "run" : "list"));
      const e2e::RunResult result = e2e::run({e2e::bin("sample_suite"), args, c.env});
      EXPECT_EQ(result.err, c.error);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.exit_code, 101);
    }
  }
}

// Asks for the file first in a folder that exists, then in a subfolder that does not. The second
// run must stop before it prints anything, rather than go on without the file.
TEST(Sharding, StatusFileIsCreatedOrItsFailureStopsTheRun) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp.has_value());
  const std::string status = temp->path() + "/shard.status";
  const Env env = with(shard_env(0, 2), "TEST_SHARD_STATUS_FILE", status);
  const e2e::RunResult ran = e2e::run({e2e::bin("sample_suite"), {"pass::"}, env});
  EXPECT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_TRUE(platform::path_exists(status));

  const std::string missing = temp->path() + "/missing/shard.status";
  const e2e::RunResult failed = e2e::run(
      {e2e::bin("sample_suite"), {"pass::"}, with(shard_env(0, 2), "TEST_SHARD_STATUS_FILE", missing)});
  EXPECT_EQ(failed.exit_code, 101);
  EXPECT_EQ(failed.out, "");
  EXPECT_TRUE(
      failed.err.starts_with("error: cannot create the TEST_SHARD_STATUS_FILE file `" + missing + "`: "))
      << failed.err;
}

TEST(Sharding, XmlOutputFileGetsTheJunitDocumentBesideThePrettyReport) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp.has_value());
  const std::string xml = temp->path() + "/report.xml";
  // Of the selected rows "fail::returns_text", "pass::plain" and
  // "pass::prints", shard 1 of 2 holds "pass::plain" alone.
  const e2e::RunResult result = e2e::run({e2e::bin("sample_suite"),
                                          {"--test-threads", "1", "pass::", "fail::returns_text"},
                                          with(shard_env(1, 2), "XML_OUTPUT_FILE", xml)});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("\nrunning 1 test\ntest pass::plain ... ok\n")) << result.out;
  // The count covers tests dropped by name and by shard alike: of the suite's 18 rows, 15 match no
  // filter and 2 fall to the other shard, which makes 17.
  EXPECT_NE(result.out.find("test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 17 filtered out;"),
            std::string::npos)
      << result.out;
  // The whole file is compared, so console text that leaked into it would fail the test.
  EXPECT_EQ(
      e2e::read_file(xml),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" package=\"test\" "
      "id=\"0\" errors=\"0\" failures=\"0\" tests=\"1\" skipped=\"0\" ><testcase classname=\"integration\" "
      "name=\"pass::plain\" time=\"0\"/><system-out/><system-err/></testsuite></testsuites>\n");
}

// Gives the same unusable path through the variable and through --logfile, so that the two
// messages can be compared in full.
TEST(Sharding, XmlOutputFileInAMissingFolderFailsLikeTheLogFile) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp.has_value());
  const std::string missing = temp->path() + "/missing/out";
  const e2e::RunResult xml = e2e::run({e2e::bin("sample_suite"), {"pass::"}, {{"XML_OUTPUT_FILE", missing}}});
  const e2e::RunResult log = e2e::run({e2e::bin("sample_suite"), {"pass::", "--logfile", missing}, {}});
  EXPECT_EQ(xml.exit_code, 101);
  EXPECT_EQ(xml.out, "");
  EXPECT_TRUE(xml.err.starts_with("error: ")) << xml.err;
  // The log file's run adds its deprecation warning first.
  EXPECT_EQ("warning: `--logfile` is deprecated" + xml.err, log.err);
  EXPECT_EQ(log.exit_code, 101);
}

TEST(Sharding, TestSystemFilterNarrowsTheSelection) {
  // A filter value from the environment, further command line arguments, and the exact listing
  // they must give together.
  struct Case {
    std::string only;
    std::vector<std::string> args;
    std::string listing;
  };
  // A test must match the variable and, where names are given, at least one of them: "expected"
  // with "panics::" and "pass::" leaves panics::expected alone. --exact governs the variable's
  // value too, so "pass" matches nothing, although as a substring it would match both pass::
  // tests. An empty listing is still a success.
  const std::vector<Case> cases = {
      {"pass::", {}, "pass::plain: test\npass::prints: test\n"},
      {"expected", {"panics::", "pass::"}, "panics::expected: test\n"},
      {"pass::plain", {"--exact"}, "pass::plain: test\n"},
      {"pass", {"--exact"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.only);
    std::vector<std::string> args{"--list", "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const e2e::RunResult result =
        e2e::run({e2e::bin("sample_suite"), args, {{"TESTBRIDGE_TEST_ONLY", c.only}}});
    EXPECT_EQ(result.out, c.listing);
    EXPECT_EQ(result.exit_code, 0) << result.err;
  }
  // An empty value filters nothing; a run obeys the filter as the listing does.
  EXPECT_EQ(run_names(with(UNSTABLE, "TESTBRIDGE_TEST_ONLY", "")).size(), 16u);
  EXPECT_EQ(run_names(with(UNSTABLE, "TESTBRIDGE_TEST_ONLY", "pass::")),
            (std::vector<std::string>{"pass::plain", "pass::prints"}));
}

}  // namespace
