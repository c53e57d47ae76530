// brain_split against a bundled daemon that misbehaves the way a daemon under
// development does: brains that start a worker in a session of their own,
// brains that outlive a broker killed outright, a status probe that never
// returns. Each run ends, a caller reading its output through a pipe sees the
// end, each leaked process is named under the test that caused it and ended,
// and nothing of the run is left.
// POSIX only: the run's processes are found and checked through /proc, and
// the faults rely on sessions and signals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brain_split_record_support.hpp"
#include "leak_harness.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// How long a faulty run may take: two tests, each with at most a settling
// second, a 2-second grace and (TESTRUN_KILL_AFTER) its limit and the
// stopped processes' grace; far below the 120 s a session worker lives, so
// an output that ends within it was not ended by the worker's own end.
constexpr auto FAULT_RUN_LIMIT = 60'000ms;

struct NamedLeak {
  int pid = 0;
  std::string program;
  std::string command_line;
};

// "leaked process PID (PROGRAM): COMMAND LINE, ended" lines in `text`.
std::vector<NamedLeak> leak_lines(const std::string& text) {
  std::vector<NamedLeak> found;
  static const std::regex line(R"(leaked process (\d+) \(([^)]*)\): ([^\n]*), ended\n)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    found.push_back({std::stoi((*it)[1]), (*it)[2], (*it)[3]});
  }
  return found;
}

using LeaksByTest = std::map<std::string, std::vector<NamedLeak>>;

// Pretty: the leak lines right after the test's result line.
LeaksByTest pretty_leaks(const std::string& out) {
  LeaksByTest found;
  static const std::regex block(R"(test (\S+) \.\.\. (?:ok|FAILED)\n((?:leaked process [^\n]*\n)*))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), block); it != std::sregex_iterator(); ++it) {
    found[(*it)[1]] = leak_lines((*it)[2]);
  }
  return found;
}

// Terse names no test: the leak lines after each mark, in the order the
// tests ran (one thread, so in the order they are listed).
LeaksByTest terse_leaks(const std::string& out) {
  LeaksByTest found;
  static const std::regex block(R"([.F] \d+/\d+\n((?:leaked process [^\n]*\n)*))");
  const char* order[] = {e2e::BROKER_TEST, e2e::SEED_TEST};
  std::size_t index = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), block); it != std::sregex_iterator(); ++it) {
    found[index < 2 ? order[index] : "extra mark " + std::to_string(index)] = leak_lines((*it)[1]);
    ++index;
  }
  return found;
}

// JSON: the `leaks` array on the test's completion event.
LeaksByTest json_leaks(const std::string& out) {
  LeaksByTest found;
  std::size_t from = 0;
  for (std::size_t end = out.find('\n'); end != std::string::npos; end = out.find('\n', from)) {
    const auto line = nlohmann::json::parse(out.substr(from, end - from));
    from = end + 1;
    if (line["type"] != "test" || line["event"] == "started") continue;
    auto& leaks = found[line["name"].get<std::string>()];
    if (!line.contains("leaks")) continue;
    for (const auto& leak : line["leaks"]) {
      leaks.push_back({leak["pid"].get<int>(), leak.value("program", std::string()),
                       leak.value("command_line", std::string())});
    }
  }
  return found;
}

// JUnit, read with xmllint: the leak lines in the system-err of the test's
// testcase. A document that is not well-formed names no test.
LeaksByTest junit_leaks(const std::string& out) {
  LeaksByTest found;
  const auto dir = platform::TempDir::create();
  EXPECT_TRUE(dir) << dir.error().render();
  if (!dir) return found;
  const std::string path = dir->path() + "/report.xml";
  std::ofstream(path, std::ios::binary) << out;
  const auto xpath = [&](const std::string& expression) {
    const auto result = e2e::run({"xmllint", {"--xpath", expression, path}, {}});
    EXPECT_EQ(result.exit_code, 0) << expression << ": " << result.err;
    return result.out;
  };
  const auto wellformed = e2e::run({"xmllint", {"--noout", path}, {}});
  EXPECT_EQ(wellformed.exit_code, 0) << wellformed.err;
  if (wellformed.exit_code != 0) return found;
  for (const std::string test : {e2e::BROKER_TEST, e2e::SEED_TEST}) {
    if (xpath("count(//testcase[@name='" + test + "'])") != "1\n") continue;
    found[test] = leak_lines(xpath("string(//testcase[@name='" + test + "']/system-err)"));
  }
  return found;
}

// Live processes carrying a marker of the run of `runner` in their
// environment (TESTRUN_ACCOUNT=<runner pid>.<nonce>.<test>, after the
// markers of outer runs), as "PID COMMAND LINE".
std::vector<std::string> marked_by_run(std::uint32_t runner) {
  std::vector<std::string> found;
  const std::string prefix = std::to_string(runner) + ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    bool marked = false;
    for (const auto& variable : leak_e2e::entries(leak_e2e::read_proc_file(entry.path() / "environ"))) {
      if (!variable.starts_with("TESTRUN_ACCOUNT=")) continue;
      std::istringstream markers(variable.substr(variable.find('=') + 1));
      for (std::string marker; markers >> marker;) marked |= marker.starts_with(prefix);
    }
    if (!marked || !vant_e2e::alive(static_cast<std::uint32_t>(std::stoul(name)))) continue;
    std::string line = name;
    for (const auto& arg : leak_e2e::entries(leak_e2e::read_proc_file(entry.path() / "cmdline")))
      line += " " + arg;
    found.push_back(line);
  }
  return found;
}

// Nothing of the run is left: found by its TMPDIR or its homes (the
// harness), or by its marker, whatever the rest of the environment says.
void expect_run_gone(leak_e2e::BrainSplitRun& run) {
  run.expect_nothing_left();
  EXPECT_THAT(marked_by_run(run.pid()), testing::IsEmpty());
}

// Waits for the run's output to end and for the run to exit, both bounded;
// false (with test failures naming what held on) when either did not.
bool run_ends(leak_e2e::BrainSplitRun& run, std::optional<platform::ExitStatus>& status) {
  const bool ended = run.output_ends_within(FAULT_RUN_LIMIT);
  // Listed before output() ends whatever holds the pipes.
  EXPECT_TRUE(ended) << "the run's output did not end within " << FAULT_RUN_LIMIT.count()
                     << " ms; still running:\n"
                     << leak_e2e::describe(run.processes());
  status = run.wait_exit(5000ms);
  EXPECT_TRUE(status) << "brain_split still running after its output ended";
  return ended && status;
}

struct FormatRow {
  const char* name;
  std::vector<std::string> args;
  std::function<LeaksByTest(const std::string&)> leaks;
};

// Names a row in test listings instead of dumping its bytes.
void PrintTo(const FormatRow& row, std::ostream* out) { *out << row.name; }

class SessionWorkerReports : public testing::TestWithParam<FormatRow> {};

// Every brain starts a worker in a session of its own that holds the run's
// output for 120 s; each test's workers are its leaks.
TEST_P(SessionWorkerReports, OutputEndsAndEachTestNamesTheWorkersItLeaked) {
  const auto& row = GetParam();
  std::vector<std::string> args = row.args;
  args.insert(args.end(), {"--test-threads", "1"});
  leak_e2e::BrainSplitRun run(args, {{"VANT_FAULT", "brain-session-worker"}, {"TESTRUN_UNSTABLE", "1"}});
  std::optional<platform::ExitStatus> status;
  const bool ended = run_ends(run, status);
  expect_run_gone(run);
  const std::string out = run.output().stdout_bytes;
  ASSERT_TRUE(ended) << out;
  // Leaks do not change the verdict by default.
  EXPECT_EQ(status->code, 0) << out;
  const auto by_test = row.leaks(out);
  EXPECT_EQ(by_test.size(), 2u) << out;
  const std::string vant = e2e::bin("vant");
  for (const char* test : {e2e::BROKER_TEST, e2e::SEED_TEST}) {
    SCOPED_TRACE(test);
    ASSERT_TRUE(by_test.contains(test)) << out;
    const auto& leaks = by_test.at(test);
    // At least the worker of the test's first brain.
    EXPECT_FALSE(leaks.empty()) << out;
    for (const auto& leak : leaks) {
      EXPECT_EQ(leak.program, vant);
      EXPECT_EQ(leak.command_line, "vant daemon worker");
      EXPECT_FALSE(vant_e2e::alive(static_cast<std::uint32_t>(leak.pid))) << "leak " << leak.pid;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BrainSplitFaults, SessionWorkerReports,
    testing::Values(FormatRow{"pretty", {}, pretty_leaks},
                    FormatRow{"terse", {"--format", "terse"}, terse_leaks},
                    FormatRow{"json", {"-Z", "unstable-options", "--format", "json"}, json_leaks},
                    FormatRow{"junit", {"-Z", "unstable-options", "--format", "junit"}, junit_leaks}),
    [](const testing::TestParamInfo<FormatRow>& param_info) { return std::string(param_info.param.name); });

// A broker killed outright by the fixture's stop leaves its brains running:
// they are the leaks of the test that stopped it, and are ended.
TEST(BrainSplitFaults, BrainsOutlivingTheKilledBrokerAreNamedAndEnded) {
  leak_e2e::BrainSplitRun run({"--test-threads", "2"}, {{"VANT_FAULT", "brain-outlives-broker-kill"}});
  std::optional<platform::ExitStatus> status;
  const bool ended = run_ends(run, status);
  expect_run_gone(run);
  const std::string out = run.output().stdout_bytes;
  ASSERT_TRUE(ended) << out;
  EXPECT_EQ(status->code, 0) << out;
  EXPECT_THAT(out, HasSubstr("test result: ok. 2 passed; 0 failed;"));
  const auto by_test = pretty_leaks(out);
  EXPECT_EQ(by_test.size(), 2u) << out;
  // A stop that comes before the broker started its standby leaves nothing
  // of that test, so only the run as a whole surely leaks.
  std::size_t brains = 0;
  for (const auto& [test, leaks] : by_test) {
    for (const auto& leak : leaks) {
      SCOPED_TRACE(test + ": leak " + std::to_string(leak.pid));
      EXPECT_EQ(leak.program, e2e::bin("vant"));
      EXPECT_THAT(leak.command_line, testing::StartsWith("vant daemon brain "));
      EXPECT_FALSE(vant_e2e::alive(static_cast<std::uint32_t>(leak.pid)));
      ++brains;
    }
  }
  EXPECT_GE(brains, 1u) << out;
  // Every leak line sits under a test's result.
  EXPECT_EQ(leak_lines(out).size(), brains) << out;
}

// A status probe that never returns once a brain has died: the seed test's
// probe is ended at TESTRUN_KILL_AFTER, the test fails through its own path
// and says it was stopped, and the run ends with its summary.
TEST(BrainSplitFaults, StatusThatNeverAnswersIsStoppedAfterTheLimit) {
  leak_e2e::BrainSplitRun run({"--test-threads", "2"},
                              {{"VANT_FAULT", "status-hang-after-brain-death"}, {"TESTRUN_KILL_AFTER", "3"}});
  std::optional<platform::ExitStatus> status;
  const bool ended = run_ends(run, status);
  expect_run_gone(run);
  const std::string out = run.output().stdout_bytes;
  ASSERT_TRUE(ended) << out;
  EXPECT_EQ(status->code, 101) << out;
  EXPECT_THAT(out, HasSubstr(std::string("test ") + e2e::SEED_TEST + " ... FAILED\n"));
  // The probe is ended, so the seed test's own check fails first; the line
  // saying why comes after it.
  const std::string section = record_e2e::pretty_captured(out, e2e::SEED_TEST);
  const auto panic = section.find(") panicked at suite/brain_split.cpp:");
  const auto stopped = section.find("test stopped after 3s (TESTRUN_KILL_AFTER): its processes were ended\n");
  ASSERT_NE(panic, std::string::npos) << out;
  ASSERT_NE(stopped, std::string::npos) << out;
  EXPECT_LT(panic, stopped) << out;
  EXPECT_THAT(out, testing::Not(HasSubstr("hung after"))) << out;
  EXPECT_THAT(out, HasSubstr("test result: FAILED. 1 passed; 1 failed;"));
}

// TESTRUN_LEAKS=fail: each test that leaked a worker fails, its message
// naming exactly the processes its leak lines name.
TEST(BrainSplitFaults, LeaksFailFailsEachLeakingTestNamingItsWorkers) {
  leak_e2e::BrainSplitRun run({"--test-threads", "1"},
                              {{"VANT_FAULT", "brain-session-worker"}, {"TESTRUN_LEAKS", "fail"}});
  std::optional<platform::ExitStatus> status;
  const bool ended = run_ends(run, status);
  expect_run_gone(run);
  const std::string out = run.output().stdout_bytes;
  ASSERT_TRUE(ended) << out;
  EXPECT_EQ(status->code, 101) << out;
  EXPECT_THAT(out, HasSubstr("test result: FAILED. 0 passed; 2 failed;"));
  const auto by_test = pretty_leaks(out);
  static const std::regex named(R"((\d+) \(([^)]*)\): vant daemon worker)");
  for (const char* test : {e2e::BROKER_TEST, e2e::SEED_TEST}) {
    SCOPED_TRACE(test);
    EXPECT_THAT(out, HasSubstr(std::string("test ") + test + " ... FAILED\nleaked process "));
    const std::string section = record_e2e::pretty_captured(out, test);
    ASSERT_TRUE(section.starts_with("note: leaked process")) << section;
    std::set<int> in_message, in_lines;
    for (auto it = std::sregex_iterator(section.begin(), section.end(), named); it != std::sregex_iterator();
         ++it) {
      in_message.insert(std::stoi((*it)[1]));
      EXPECT_EQ((*it)[2], e2e::bin("vant"));
    }
    ASSERT_TRUE(by_test.contains(test)) << out;
    for (const auto& leak : by_test.at(test)) in_lines.insert(leak.pid);
    EXPECT_FALSE(in_lines.empty()) << out;
    EXPECT_EQ(in_message, in_lines) << out;
  }
}

}  // namespace
