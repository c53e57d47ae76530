// Process accounting seen from outside: leak_suite's rows leave a `sleep`
// running in a session of its own; each report format names each leak under
// the row that caused it, the processes are gone when the run has ended, and
// TESTRUN_LEAKS switches the verdict or the accounting. TESTRUN_KILL_AFTER
// bounds rows that never end by themselves.
// POSIX only: the suite starts its workers through /bin/sh and setsid, and
// the checks read /proc and send signals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

constexpr const char* PASSES = "leaks::escapes_and_passes";
constexpr const char* FAILS = "leaks::escapes_and_fails";
constexpr const char* STOPS = "leaks::stops_its_own";

e2e::RunResult leak_suite(std::vector<std::string> args, e2e::Env env = {}) {
  return e2e::run({e2e::bin("leak_suite"), std::move(args), std::move(env)});
}

e2e::RunResult leak_suite_format(const std::string& format, std::vector<std::string> args,
                                 e2e::Env env = {}) {
  std::vector<std::string> full{"-Z", "unstable-options", "--format", format};
  full.insert(full.end(), args.begin(), args.end());
  return leak_suite(std::move(full), e2e::with(std::move(env), "TESTRUN_UNSTABLE", "1"));
}

// ECMAScript patterns (gmock's ContainsRegex reads POSIX ones).
bool has_match(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

bool gone_soon(int pid, std::chrono::milliseconds within = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (::kill(pid, 0) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The pids of "leaked process PID (PROGRAM): sleep SECONDS, ended" lines, by
// the seconds of the sleep.
std::map<std::string, int> leaked_sleeps(const std::string& text) {
  std::map<std::string, int> found;
  static const std::regex line(R"(leaked process (\d+) \(/[^)]*sleep\): sleep (\d+), ended)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    found[(*it)[2]] = std::stoi((*it)[1]);
  }
  return found;
}

// The pids the rows printed as "worker PID marker=...", in order.
std::vector<int> printed_workers(const std::string& text) {
  std::vector<int> pids;
  static const std::regex line(R"(worker (\d+) marker=)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
    pids.push_back(std::stoi((*it)[1]));
  }
  return pids;
}

TEST(AccountingReports, PrettyNamesEachLeakAfterTheResultOfItsTestInAParallelRun) {
  const auto run = leak_suite({"--test-threads", "2", "--show-output"});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 101) << run.err;
  // The leak line follows its own test's result line, whatever ran beside it.
  const std::regex passes(std::string("test ") + PASSES +
                          R"( \.\.\. ok\nleaked process (\d+) \([^)]*\): sleep 1001, ended\n)");
  const std::regex fails(std::string("test ") + FAILS +
                         R"( \.\.\. FAILED\nleaked process (\d+) \([^)]*\): sleep 1002, ended\n)");
  std::smatch pass_match, fail_match;
  ASSERT_TRUE(std::regex_search(run.out, pass_match, passes)) << run.out;
  ASSERT_TRUE(std::regex_search(run.out, fail_match, fails)) << run.out;
  EXPECT_THAT(run.out, HasSubstr(std::string("test ") + STOPS + " ... ok\n"));
  EXPECT_EQ(leaked_sleeps(run.out).size(), 2u) << "a test without a leak got a leak line:\n" << run.out;
  // The reported processes are the ones the rows started, and are gone.
  const auto workers = printed_workers(run.out);
  EXPECT_THAT(workers, testing::UnorderedElementsAre(std::stoi(pass_match[1]), std::stoi(fail_match[1])));
  for (const int pid : workers) EXPECT_TRUE(gone_soon(pid)) << "worker " << pid << " survived the run";
  // The verdict is unchanged by default: only the failing row failed.
  EXPECT_THAT(run.out, HasSubstr("test result: FAILED. 2 passed; 1 failed;"));
}

TEST(AccountingReports, TerseNamesEachLeakOnALineOfItsOwn) {
  const auto run = leak_suite({"--format", "terse", "--test-threads", "1"});
  EXPECT_EQ(run.exit_code, 101) << run.err;
  const auto leaks = leaked_sleeps(run.out);
  ASSERT_EQ(leaks.size(), 2u) << run.out;
  // A row of marks in progress is ended before the leak's line.
  EXPECT_TRUE(has_match(run.out, R"(\. 1/3\nleaked process \d+ \([^)]*\): sleep 1001, ended\n)")) << run.out;
  for (const auto& [seconds, pid] : leaks) EXPECT_TRUE(gone_soon(pid)) << "sleep " << seconds;
}

TEST(AccountingReports, JsonCarriesTheLeaksOnTheCompletionEventOfTheirTest) {
  const auto run = leak_suite_format("json", {"--test-threads", "2"});
  EXPECT_EQ(run.exit_code, 101) << run.err;
  std::map<std::string, nlohmann::json> completed;
  std::size_t from = 0;
  for (std::size_t end = run.out.find('\n'); end != std::string::npos; end = run.out.find('\n', from)) {
    const auto line = nlohmann::json::parse(run.out.substr(from, end - from));
    from = end + 1;
    if (line["type"] == "test" && line["event"] != "started") completed[line["name"]] = line;
  }
  ASSERT_EQ(completed.size(), 3u) << run.out;
  for (const auto& [name, seconds] : {std::pair{PASSES, "sleep 1001"}, std::pair{FAILS, "sleep 1002"}}) {
    const auto& line = completed[name];
    ASSERT_TRUE(line.contains("leaks")) << line.dump();
    ASSERT_EQ(line["leaks"].size(), 1u) << line.dump();
    const auto& leak = line["leaks"][0];
    EXPECT_EQ(leak["command_line"], seconds);
    EXPECT_THAT(leak["program"].get<std::string>(), testing::EndsWith("sleep"));
    EXPECT_TRUE(gone_soon(leak["pid"].get<int>()));
  }
  EXPECT_FALSE(completed[STOPS].contains("leaks")) << completed[STOPS].dump();
  EXPECT_EQ(completed[PASSES]["event"], "ok");
}

TEST(AccountingReports, JunitPutsTheLeaksInTheSystemErrOfTheirTestCase) {
  const auto run = leak_suite_format("junit", {"--test-threads", "2"});
  EXPECT_EQ(run.exit_code, 101) << run.err;
  const std::regex passes(
      R"(<testcase classname="integration" name="leaks::escapes_and_passes" time="[0-9.]+"><system-err><!\[CDATA\[leaked process (\d+) \([^)]*\): sleep 1001, ended\]\]>&#xA;(<!\[CDATA\[\]\]>)?</system-err></testcase>)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(run.out, match, passes)) << run.out;
  EXPECT_TRUE(gone_soon(std::stoi(match[1])));
  EXPECT_TRUE(has_match(run.out, R"(name="leaks::escapes_and_fails" [^>]*><failure [^>]*/>)"
                                 R"(<system-out>.*</system-out><system-err><!\[CDATA\[leaked process \d+ )"
                                 R"(\([^)]*\): sleep 1002, ended)"))
      << run.out;
  EXPECT_TRUE(has_match(run.out, R"(name="leaks::stops_its_own" time="[0-9.]+"/>)")) << run.out;
}

TEST(AccountingReports, LeaksFailMakesALeakingTestFailWithTheProcessesNamed) {
  const auto run = leak_suite({"--test-threads", "1"}, {{"TESTRUN_LEAKS", "fail"}});
  EXPECT_EQ(run.exit_code, 101) << run.err;
  EXPECT_THAT(run.out, HasSubstr(std::string("test ") + PASSES + " ... FAILED\nleaked process "));
  // The failure's message, shown as the failure's note.
  EXPECT_TRUE(has_match(run.out, R"(\nnote: leaked process \d+ \([^)]*\): sleep 1001\n)")) << run.out;
  EXPECT_THAT(run.out, HasSubstr(std::string("test ") + STOPS + " ... ok\n"));
  EXPECT_THAT(run.out, HasSubstr("test result: FAILED. 1 passed; 2 failed;"));
  for (const auto& [seconds, pid] : leaked_sleeps(run.out)) EXPECT_TRUE(gone_soon(pid)) << seconds;
}

TEST(AccountingReports, LeaksIgnoreTurnsTheAccountingOff) {
  const auto run = leak_suite({"--test-threads", "1", "--show-output"}, {{"TESTRUN_LEAKS", "ignore"}});
  const auto workers = printed_workers(run.out);
  // Nobody ends them now: this test does.
  for (const int pid : workers) ::kill(pid, SIGKILL);
  EXPECT_EQ(run.exit_code, 101) << run.err;
  EXPECT_EQ(workers.size(), 2u) << run.out;
  EXPECT_THAT(run.out, Not(HasSubstr("leaked process")));
  EXPECT_THAT(run.out, HasSubstr("marker=none"));
  EXPECT_FALSE(has_match(run.out, "marker=[0-9]")) << run.out;
}

TEST(AccountingReports, TheMarkerNamesTheRunnerAndTheRun) {
  const auto run = leak_suite({"--exact", PASSES, "--show-output"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(has_match(run.out, R"(marker=\d+\.\d+\.1\n)")) << run.out;
}

TEST(AccountingReports, UnknownLeakPoliciesAreRefusedBeforeAnythingRuns) {
  for (const std::string value : {"", "yes", "FAIL", "report ", "0"}) {
    SCOPED_TRACE("TESTRUN_LEAKS=" + value);
    const auto run = leak_suite({}, {{"TESTRUN_LEAKS", value}});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: TESTRUN_LEAKS is `" + value + "`, should be report, fail or ignore\n");
  }
  // Each accepted value runs.
  for (const std::string value : {"report", "fail"}) {
    const auto run = leak_suite({"--exact", STOPS}, {{"TESTRUN_LEAKS", value}});
    EXPECT_EQ(run.exit_code, 0) << value << ": " << run.err;
  }
}

// TESTRUN_KILL_AFTER: LEAK_SUITE_HANGS=1 adds the rows that never end alone.
e2e::Env with_hangs(std::string limit) {
  return {{"LEAK_SUITE_HANGS", "1"}, {"TESTRUN_KILL_AFTER", std::move(limit)}};
}

TEST(KillAfter, ATestBlockedOnItsChildFailsThroughItsOwnPathOnceTheChildIsEnded) {
  const auto run = leak_suite({"--exact", "hangs::waits_on_a_sleep"}, with_hangs("1"));
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 101) << run.err;
  EXPECT_THAT(run.out, HasSubstr("test hangs::waits_on_a_sleep ... FAILED\n"));
  // Its own failure, from its wait, then the line saying it was stopped.
  EXPECT_THAT(run.out, HasSubstr("the sleep ended: signal: 15\n"));
  EXPECT_THAT(run.out, HasSubstr("test stopped after 1s (TESTRUN_KILL_AFTER): its processes were ended\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("hung after")));
  EXPECT_THAT(run.out, HasSubstr("test result: FAILED. 0 passed; 1 failed;"));
}

TEST(KillAfter, ABodyBlockedOnNoProcessIsReportedHungAndTheRunEndsWithItsReport) {
  // Besides it, a test that passes: the run goes on around the hung one
  // until it is reported.
  const auto pretty = leak_suite(
      {"--test-threads", "2", "hangs::blocks_without_a_process", "leaks::stops_its_own"}, with_hangs("0.5"));
  ASSERT_FALSE(pretty.timed_out);
  EXPECT_EQ(pretty.exit_code, 101) << pretty.err;
  EXPECT_THAT(pretty.out, HasSubstr("test hangs::blocks_without_a_process ... FAILED\n"));
  EXPECT_THAT(pretty.out, HasSubstr("note: hung after 0.5s\n"));
  EXPECT_THAT(pretty.out, HasSubstr("test leaks::stops_its_own ... ok\n"));
  EXPECT_THAT(pretty.out, HasSubstr("test result: FAILED. 1 passed; 1 failed;"));

  // The machine reports are written to their end too.
  const auto json =
      leak_suite_format("json", {"--exact", "hangs::blocks_without_a_process"}, with_hangs("0.5"));
  EXPECT_EQ(json.exit_code, 101) << json.err;
  EXPECT_THAT(json.out, HasSubstr(R"("name": "hangs::blocks_without_a_process", "event": "failed")"));
  EXPECT_THAT(json.out, HasSubstr(R"("message": "hung after 0.5s")"));
  EXPECT_THAT(json.out, testing::EndsWith("}\n"));
  EXPECT_THAT(json.out, HasSubstr(R"({ "type": "suite", "event": "failed", "passed": 0, "failed": 1,)"));
  const auto junit =
      leak_suite_format("junit", {"--exact", "hangs::blocks_without_a_process"}, with_hangs("0.5"));
  EXPECT_EQ(junit.exit_code, 101) << junit.err;
  EXPECT_THAT(junit.out, HasSubstr(R"(<failure message="hung after 0.5s" type="assert"/>)"));
  EXPECT_THAT(junit.out, testing::EndsWith("</testsuite></testsuites>\n"));
}

TEST(KillAfter, ValuesThatAreNoPositiveNumberOfSecondsAreRefusedBeforeAnythingRuns) {
  for (const std::string value :
       {"", "0", "0.0", "-1", "+1", "1e999", "1e3", "abc", "5s", " 5", "inf", "nan", "99999999999"}) {
    SCOPED_TRACE("TESTRUN_KILL_AFTER=" + value);
    const auto run = leak_suite({}, {{"TESTRUN_KILL_AFTER", value}});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "error: TESTRUN_KILL_AFTER is `" + value + "`, should be a positive number of seconds\n");
  }
  for (const std::string value : {"30", "0.25", "120.5"}) {
    const auto run = leak_suite({"--exact", STOPS}, {{"TESTRUN_KILL_AFTER", value}});
    EXPECT_EQ(run.exit_code, 0) << value << ": " << run.err;
  }
}

// A runner ended while a test's worker runs in a session of its own, never
// listed as a child of the runner, leaves nothing behind: interrupted, its
// own clean-up ends every process with the run's marker; killed outright
// (SIGKILL), its sentinel does, knowing the run's marker.
class RunnerEnd : public testing::TestWithParam<int> {};

TEST_P(RunnerEnd, LeavesNoAccountedProcessBehind) {
  const int signal = GetParam();
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir) << dir.error().render();
  const std::string pid_file = dir->path() + "/worker.pid";
  platform::Command command;
  command.program = e2e::bin("leak_suite");
  command.args = {"--exact", "hangs::escapes_then_blocks"};
  command.env_overrides = {{"LEAK_SUITE_HANGS", "1"}, {"LEAK_SUITE_PID_FILE", pid_file}};
  command.stdin_mode = platform::StdinMode::empty;
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  auto runner = platform::spawn(command);
  ASSERT_TRUE(runner) << runner.error().render();
  int worker = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (worker == 0 && std::chrono::steady_clock::now() < deadline) {
    const std::string text = e2e::read_file(pid_file);
    if (!text.empty()) worker = std::stoi(text);
    std::this_thread::sleep_for(20ms);
  }
  if (worker == 0) (void)runner->terminate();
  ASSERT_NE(worker, 0) << "the row never told its worker's pid";
  // The worker left the runner's session: only its marker ties it to the run.
  EXPECT_NE(::getsid(worker), ::getsid(static_cast<pid_t>(runner->pid())));
  ASSERT_EQ(::kill(static_cast<pid_t>(runner->pid()), signal), 0);
  const auto status = runner->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, signal);
  const bool gone = gone_soon(worker, 15s);
  if (!gone) ::kill(worker, SIGKILL);
  EXPECT_TRUE(gone) << "worker " << worker << " outlived a runner ended by signal " << signal;
}

INSTANTIATE_TEST_SUITE_P(AccountingCleanUp, RunnerEnd, testing::Values(SIGKILL, SIGINT, SIGTERM));

}  // namespace
