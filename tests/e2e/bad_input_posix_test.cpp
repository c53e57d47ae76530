// Runs under hostile conditions: sample_suite with a thread count that does
// not fit, a test that prints far more than any pipe holds (200 MiB, 32 under
// a sanitizer), and a thread that keeps printing after its test ended;
// brain_split with a standard stream closed. Each run must end by itself with
// a clear result.
// POSIX only: the runs are started through /bin/sh with a private TMPDIR.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"
#include "tests/common/run_leftovers.hpp"

namespace {

using ::testing::HasSubstr;

e2e::RunResult sample_suite(std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::string>> env) {
  return e2e::run({e2e::bin("sample_suite"), std::move(args), std::move(env)});
}

TEST(BadInput, ThreadCountsFromTheEnvironmentAndCommandLine) {
  const std::string overflow = "99999999999999999999";  // above u64 max
  const auto refused = sample_suite({"pass"}, {{"TESTRUN_THREADS", overflow}});
  EXPECT_EQ(refused.exit_code, 101);
  EXPECT_EQ(refused.out, "");  // panics before "running"
  EXPECT_THAT(refused.err, HasSubstr("panicked at runner/execute/thread_config.cpp:"));
  EXPECT_THAT(refused.err,
              HasSubstr("\nTESTRUN_THREADS is `" + overflow + "`, should be a positive integer.\n"));

  // Counts that fit but are absurd only cap the workers at the test count.
  for (const std::string count : {"18446744073709551615", "4294967296"}) {
    for (const bool from_env : {true, false}) {
      SCOPED_TRACE(count + (from_env ? " from TESTRUN_THREADS" : " from --test-threads"));
      const auto run = from_env ? sample_suite({"pass"}, {{"TESTRUN_THREADS", count}})
                                : sample_suite({"--test-threads", count, "pass"}, {});
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_THAT(run.out, HasSubstr("test result: ok. 2 passed; 0 failed;"));
    }
  }
}

// What big::* print: numbered 64-byte lines, built the same cheap way.
std::string big_output(std::size_t mib) {
  const std::string prefix = "big output line ";
  std::string line = prefix + std::string(64 - prefix.size() - 1, '0') + "\n";
  const std::size_t lines = mib * (1u << 20) / line.size();
  std::string text;
  text.reserve(lines * line.size());
  for (std::size_t n = 0; n < lines; ++n) {
    std::size_t at = line.size() - 2;
    for (std::size_t rest = n;; rest /= 10) {
      line[at--] = static_cast<char>('0' + rest % 10);
      if (rest < 10) break;
    }
    text += line;
  }
  return text;
}

// Sanitizer builds check every byte the runner copies and shadow every
// buffer: 200 MiB take close to a minute and 4 GiB there, so they print less.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr std::size_t BIG_MIB = 32;
#else
constexpr std::size_t BIG_MIB = 200;
#endif

TEST(BadInput, OutputOfManyMibReachesTheReportWhole) {
  constexpr std::size_t MIB = BIG_MIB;
  const std::string expected = big_output(MIB);
  const std::vector<std::pair<std::string, std::string>> env{
      {"SAMPLE_SUITE_BIG_OUTPUT_MB", std::to_string(MIB)}};
  struct Case {
    std::vector<std::string> args;
    std::string heading;  // what the report writes right before the output
    int exit_code;
  };
  const Case cases[] = {
      {{"big::prints_and_fails"}, "\nfailures:\n\n---- big::prints_and_fails stdout ----\n", 101},
      {{"--show-output", "--format", "terse", "big::prints_and_passes"},
       "\nsuccesses:\n\n---- big::prints_and_passes stdout ----\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // Hundreds of MiB through pipes take minutes on a loaded machine: the
    // bound only catches a hang, within CTest's own.
    const auto run = e2e::run({e2e::bin("sample_suite"), c.args, env, std::chrono::milliseconds(280'000)});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    const auto at = run.out.find(c.heading);
    ASSERT_NE(at, std::string::npos) << run.out.substr(0, 500);
    const std::size_t start = at + c.heading.size();
    // Compared in place: a failure message must not print it all.
    EXPECT_TRUE(run.out.compare(start, expected.size(), expected) == 0)
        << "the output differs; the report is " << run.out.size() << " bytes";
    EXPECT_EQ(run.out.find("big output line", start + expected.size()), std::string::npos);
  }
}

// A test leaves a thread printing "stray print N" lines until the process
// ends. That thread has no capture, so its lines reach the process's
// standard output, which in the JSON format is standard error (the report
// owns the real one); the run must still end with every other test's output
// intact and every report line whole.
TEST(BadInput, ThreadThatOutlivesItsTestPrintsToTheRealOutput) {
  constexpr int MIXED = 400;
  const auto run =
      sample_suite({"--show-output", "--test-threads", "8", "--format", "json", "-Z", "unstable-options",
                    "background::", "slow::sleeps", "mixed::"},
                   {{"SAMPLE_SUITE_LINGERING_PRINTER", "1"},
                    {"SAMPLE_SUITE_MIXED_ROWS", std::to_string(MIXED)},
                    {"SAMPLE_SUITE_SLEEP_MS", "100"},  // keeps the run going after the printer started
                    {"TESTRUN_UNSTABLE", "1"}});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 101) << run.err.substr(0, 500);
  int stray = 0;
  std::istringstream stray_lines(run.err);
  for (std::string line; std::getline(stray_lines, line);) {
    ASSERT_TRUE(line.starts_with("stray print ")) << "not a whole stray line: " << line.substr(0, 200);
    ++stray;
  }
  EXPECT_GT(stray, 0);

  std::map<std::string, nlohmann::json> results;
  std::vector<nlohmann::json> suite_lines;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(json.is_object()) << "not a report line: " << line.substr(0, 200);
    if (json["type"] == "suite") {
      suite_lines.push_back(json);
    } else if (json.contains("name") && json["event"] != "started") {
      const std::string name = json["name"];
      EXPECT_FALSE(results.contains(name)) << name << " completed twice";
      results[name] = json;
    }
  }

  ASSERT_EQ(results.size(), static_cast<std::size_t>(MIXED + 2));
  EXPECT_EQ(results["background::leaves_a_printer"]["event"], "ok");
  EXPECT_FALSE(results["background::leaves_a_printer"].contains("stdout"));
  for (const auto& [name, result] : results) {
    EXPECT_THAT(result.value("stdout", ""), ::testing::Not(HasSubstr("stray print"))) << name;
    if (!name.starts_with("mixed::")) continue;
    const int index = std::stoi(name.substr(name.size() - 5));
    if (index % 4 == 1 || index % 4 == 2) {
      EXPECT_THAT(result.value("stdout", ""), ::testing::StartsWith(name + " prints\n")) << name;
    }
  }
  ASSERT_EQ(suite_lines.size(), 2u);
  const auto& tally = suite_lines[1];
  EXPECT_EQ(tally["passed"], MIXED / 2 + 2);
  EXPECT_EQ(tally["failed"], MIXED / 4);
  EXPECT_EQ(tally["ignored"], MIXED / 4);
  EXPECT_EQ(tally["filtered_out"], 17);
}

// brain_split started with one of its standard streams closed. A file it
// opens must not take the closed descriptor's place: the log file would get
// the report. A closed standard output still ends the run with its write
// error; a closed standard input changes nothing.
TEST(BadInput, ClosedStandardStreams) {
  auto scratch = platform::TempDir::create();
  ASSERT_TRUE(scratch);
  const std::string log = scratch->path() + "/run.log";
  const std::string tmpdir = scratch->path() + "/tmp";
  std::filesystem::create_directories(tmpdir);
  struct Case {
    const char* redirection;
    std::vector<std::string> args;
    int exit_code;
    std::string says;  // on standard output or error
  };
  const Case cases[] = {
      {">&-", {}, 101, "error: Bad file descriptor (os error 9"},
      {">&-", {"--logfile", log}, 101, "error: Bad file descriptor (os error 9"},
      {"<&-", {}, 0, "test result: ok. 2 passed; 0 failed;"},
      {"<&-", {"--logfile", log}, 0, "test result: ok. 2 passed; 0 failed;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.redirection) + (c.args.empty() ? "" : " --logfile"));
    std::filesystem::remove(log);
    std::vector<std::string> args{"-c", std::string("exec \"$0\" \"$@\" ") + c.redirection,
                                  e2e::bin("brain_split")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = e2e::run({"/bin/sh", args, {{"TMPDIR", tmpdir}}});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.says));
    if (!c.args.empty()) {
      // Only the log's own lines: one per completed test, none of the report.
      EXPECT_THAT(e2e::read_file(log), ::testing::Not(HasSubstr("running 2 tests")));
    }
    EXPECT_TRUE(test_support::holds_nothing_of_the_run(tmpdir));
  }
}

}  // namespace
