// brain_split end to end against the bundled daemon: the default parallel
// run, listing, terse format, a filter, a daemon fault that fails the broker
// test with its message, tiny worker stacks, and a home that cannot be made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_dir.hpp"
#include "support/e2e_support.hpp"

namespace {

using testing::HasSubstr;

constexpr const char* BROKER = "broker_survives_brain_kill_and_respawns_it";
constexpr const char* SEED = "seed_anchor_survives_brain_cycle";

e2e::RunResult brain_split(std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> env = {}) {
  return e2e::run({e2e::bin("brain_split"), std::move(args), std::move(env)});
}

// Live (not zombie) processes whose environment holds TMPDIR=<tmpdir>: what
// a run with that TMPDIR started and did not stop.
std::vector<std::string> processes_with_tmpdir(const std::string& tmpdir) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = e2e::read_file("/proc/" + pid + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.size() < close + 3 || stat[close + 2] == 'Z') continue;
    const std::string environ = e2e::read_file("/proc/" + pid + "/environ");
    if (environ.find(std::string("TMPDIR=") + tmpdir + '\0') == std::string::npos) continue;
    found.push_back(pid + " " + e2e::read_file("/proc/" + pid + "/cmdline"));
  }
  return found;
}

TEST(BrainSplit, DefaultRunPassesBothTestsAndExitsZero) {
  const auto result = brain_split({});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_TRUE(result.out.starts_with("\nrunning 2 tests\n")) << result.out;
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + BROKER + " ... ok\n"));
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + SEED + " ... ok\n"));
  EXPECT_THAT(result.out, HasSubstr("\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 "
                                    "filtered out; finished in "));
  EXPECT_EQ(result.err, "");
}

TEST(BrainSplit, ListShowsBothNamesInTableOrder) {
  const auto result = brain_split({"--list"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, std::string(BROKER) + ": test\n" + SEED + ": test\n\n2 tests, 0 benchmarks\n");
}

TEST(BrainSplit, TerseRunPrintsOneMarkPerTest) {
  const auto result = brain_split({"--format", "terse", "--test-threads", "1"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_TRUE(result.out.starts_with("\nrunning 2 tests\n..\n")) << result.out;
}

TEST(BrainSplit, FilterRunsOnlyTheMatchingTest) {
  const auto result = brain_split({"seed"});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + SEED + " ... ok\n"));
  EXPECT_THAT(result.out, testing::Not(HasSubstr(BROKER)));
  EXPECT_THAT(result.out, HasSubstr("1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out"));
}

TEST(BrainSplit, BrokerExitingOnReadyFailsTheBrokerTestWithItsMessage) {
  const auto result = brain_split({BROKER}, {{"VANT_FAULT", "broker-exit-on-ready"}});
  EXPECT_EQ(result.exit_code, 101);
  EXPECT_THAT(result.out, HasSubstr(std::string("test ") + BROKER + " ... FAILED\n"));
  EXPECT_THAT(result.out, HasSubstr(std::string("\n---- ") + BROKER + " stdout ----\n"));
  EXPECT_THAT(result.out, HasSubstr("\nthread '" + std::string(BROKER) + "' ("));
  EXPECT_THAT(result.out, HasSubstr(") panicked at suite/brain_split.cpp:"));
  EXPECT_THAT(result.out, HasSubstr("\nbroker must still be running after the brain came up\n"));
  EXPECT_THAT(result.out, HasSubstr("test result: FAILED. 0 passed; 1 failed;"));
}

// Worker stacks far below 2 MiB: the runner's own code must not overflow
// them (too small a request is raised), and the run ends as a normal one,
// leaving neither a process nor a home behind.
TEST(BrainSplit, PassesWithTinyWorkerStacks) {
  for (const char* size : {"16384", "32768", "65536"}) {
    SCOPED_TRACE(std::string("TESTRUN_MIN_STACK=") + size);
    const auto tmpdir = platform::TempDir::create();
    ASSERT_TRUE(tmpdir) << tmpdir.error().render();
    const auto result = brain_split({}, {{"TESTRUN_MIN_STACK", size}, {"TMPDIR", tmpdir->path()}});
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, std::nullopt);
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("test result: ok. 2 passed; 0 failed;"));
    // A stopped broker's brain goes with it, a moment later.
    auto left = processes_with_tmpdir(tmpdir->path());
    for (int i = 0; i < 100 && !left.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      left = processes_with_tmpdir(tmpdir->path());
    }
    EXPECT_THAT(left, testing::IsEmpty());
    EXPECT_TRUE(std::filesystem::is_empty(tmpdir->path()));
  }
}

// The failure text of a home that cannot be made names no directory; the
// test's captured output has one line that does.
TEST(BrainSplit, HomeThatCannotBeMadeIsNamedInTheCapturedOutput) {
  const auto tmpdir = platform::TempDir::create();
  ASSERT_TRUE(tmpdir) << tmpdir.error().render();
  const std::string missing = tmpdir->path() + "/missing";
  const auto result = brain_split({BROKER}, {{"TMPDIR", missing}});
  EXPECT_EQ(result.exit_code, 101) << result.out << result.err;
  EXPECT_THAT(result.out,
              HasSubstr(std::string("\n---- ") + BROKER + " stdout ----\ncould not create a daemon home in " +
                        missing + ": No such file or directory (os error 2)\n\nthread '"));
  EXPECT_THAT(result.out, HasSubstr("\na step that must succeed returned an error: No such file or "
                                    "directory (os error 2)\n"));
}

}  // namespace
