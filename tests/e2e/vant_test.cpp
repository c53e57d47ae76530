// End-to-end behaviour of the bundled vant daemon on every OS: status, the
// home lock, the brain's end with its broker, the breadcrumb's atomic
// replacement, leaving with the home, the faults that need no POSIX facility
// to watch, and bad VANT_HOME values.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/env.hpp"
#include "tests/support/skip_on_windows.hpp"
#include "vant/backoff.hpp"
#include "vant_harness.hpp"

namespace vant_e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(VantDaemon, StatusNamesBrokerAndBrain) {
  Daemon daemon;
  const auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  const auto result = status(daemon.home());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "daemon: running (broker " + std::to_string(daemon.pid()) + ", brain " +
                            std::to_string(crumb->pid) + ")\n");
  EXPECT_EQ(result.err, "");
}

TEST(VantDaemon, StatusWithoutDaemonSaysNotRunning) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  const auto expect_not_running = [](const std::string& home) {
    SCOPED_TRACE(home);
    const auto result = status(home);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 3);
    EXPECT_EQ(result.out, "daemon: not running\n");
  };
  expect_not_running(temp->path());
  expect_not_running(temp->path() + "/missing");
  // A broker that was terminated had no chance to clean up its home.
  Daemon daemon;
  ASSERT_TRUE(daemon.wait_breadcrumb());
  ASSERT_TRUE(daemon.child().terminate());
  ASSERT_TRUE(daemon.child().wait());
  expect_not_running(daemon.home());
}

TEST(VantDaemon, SecondBrokerForTheSameHomeIsRefused) {
  Daemon daemon;
  ASSERT_TRUE(daemon.wait_breadcrumb());
  const auto second = run_vant(daemon.home(), {"daemon", "run"});
  EXPECT_FALSE(second.timed_out);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err, "vant: another daemon is already running for VANT_HOME " + daemon.home() +
                            " (daemon.lock is locked)\n");
  EXPECT_TRUE(daemon.broker_running());
  EXPECT_EQ(status(daemon.home()).exit_code, 0);
}

TEST(VantDaemon, KillingTheBrokerTakesTheBrainWithIt) {
  Daemon daemon;
  const auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  ASSERT_TRUE(daemon.child().terminate());
  ASSERT_TRUE(daemon.child().wait());
  EXPECT_TRUE(brain_ended(crumb->pid));
}

// A brain starts no process of its own, not even a console host (Windows
// gives a child started with CREATE_NO_WINDOW a console, which Wine serves
// with a conhost.exe): a tree kill of a brain ends that one process.
TEST(VantDaemon, ABrainTreeIsTheBrainAlone) {
  Daemon daemon;
  const auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  const auto result =
      e2e::run({e2e::bin("taskkill"), {"/PID", std::to_string(crumb->pid), "/F", "/T"}, {}, 10'000ms});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
}

TEST(VantDaemon, RemovingTheHomeMakesTheBrokerLeave) {
  Daemon daemon;
  const auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  // Where a file that a process holds open keeps its name until the handle
  // is closed (Windows without POSIX delete semantics, Wine), the broker's
  // lock file holds up the removal of the directory until the broker has
  // left: the removal is repeated, as any remover there has to.
  const auto removed = [&] {
    std::error_code error;
    std::filesystem::remove_all(daemon.home(), error);
    return !std::filesystem::exists(daemon.home(), error) && !error;
  };
  EXPECT_TRUE(eventually(removed, 3000ms));
  EXPECT_TRUE(eventually([&] { return !daemon.broker_running(); }, 3000ms));
  EXPECT_TRUE(brain_ended(crumb->pid));
  // A broker creates a missing home at its start only: one removed under it
  // is never made again, by it or by a brain on its way out.
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(std::filesystem::exists(daemon.home()));
}

// A reader that reads brain.ready in a tight loop while brains are killed
// and replaced (each replacement moves a new file over the one being read)
// finds the file there and whole every time. Windows may refuse the open
// itself for the instant of a replacing move (a sharing violation); such a
// read finds the file present and is only counted.
TEST(VantDaemon, BreadcrumbIsNeverReadTornWhileBrainsCycle) {
  Daemon daemon;
  auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  const std::string path = daemon.home() + "/brain.ready";
  std::atomic<bool> done{false};
  int reads = 0, refused = 0, missing = 0, torn = 0;
  std::jthread reader([&] {
    for (; !done; ++reads) {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        ++(std::filesystem::exists(path) ? refused : missing);
        continue;
      }
      const auto json = nlohmann::json::parse(in, nullptr, false);
      if (!json.is_object() || !json.contains("pid")) ++torn;
    }
  });
  constexpr unsigned CYCLES = 10;
  for (unsigned cycle = 0; cycle < CYCLES && crumb; ++cycle) {
    // Old enough not to count as a crash loop, which would slow the respawns.
    std::this_thread::sleep_for(vant::FAST_DEATH + 50ms);
    kill_tree(crumb->pid);
    crumb = daemon.wait_breadcrumb(crumb->pid, 10'000ms);
  }
  done = true;
  reader.join();
  ASSERT_TRUE(crumb) << "no fresh brain";
  EXPECT_EQ(crumb->generation, CYCLES + 1);
  EXPECT_GT(reads, refused);
  EXPECT_EQ(missing, 0) << "of " << reads << " reads";
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_TRUE(daemon.broker_running());
}

TEST(VantDaemon, HomePathLongerThanASocketAddressWorks) {
  const std::string deep = std::string(60, 'a') + "/" + std::string(60, 'b') + "/" + std::string(60, 'c');
  Daemon daemon("", deep);
  ASSERT_GT(daemon.home().size(), 108u);  // sun_path holds 108 bytes
  const auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  const auto result = status(daemon.home());
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(result.out, HasSubstr("brain " + std::to_string(crumb->pid)));
}

// Ends a process outright with the bundled taskkill (POSIX: SIGKILL;
// Windows: TerminateProcess), and only that process.
void kill_outright(std::uint32_t pid) {
  const auto result = e2e::run({e2e::bin("taskkill"), {"/PID", std::to_string(pid), "/F"}, {}, 10'000ms});
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

// A broker ended outright at any moment of its start-up, also while it is
// starting its brain or its standby, leaves no process behind: a brain runs
// only once it is tied to the broker's life (POSIX: the parent-death signal;
// Windows: membership of the broker's kill-on-close job).
TEST(VantDaemon, BrokerEndedWhileStartingBrainsLeavesNothing) {
  SKIP_ON_WINDOWS(
      "under Wine a brain whose broker is ended while inside CreateProcessW can stay half-started, outside "
      "the broker's job and out of a process snapshot's sight: the run then hangs on the pipe it holds "
      "instead of failing here");
  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> delay_us(0, 60'000);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Daemon daemon;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    auto seen = children_of(daemon.pid());
    kill_outright(daemon.pid());
    ASSERT_TRUE(eventually([&] { return !daemon.broker_running(); }, 10'000ms))
        << "broker " << daemon.pid() << " still reported running after its kill";
    // Windows keeps a dead parent's id in its children's records; POSIX
    // hands them to another parent, so the look before the kill counts too.
    for (const auto pid : children_of(daemon.pid())) seen.push_back(pid);
    for (const auto pid : seen) EXPECT_TRUE(eventually([&] { return !alive(pid); })) << "child " << pid;
  }
}

// A broker killed outright normally takes its brains (active and standby)
// with it; under brain-outlives-broker-kill they stay, also once the home is
// removed (as far as the system lets a remover take it).
TEST(VantFault, BrainOutlivesBrokerKilledOutright) {
  for (const std::string fault : {"", "brain-outlives-broker-kill"}) {
    SCOPED_TRACE("VANT_FAULT=" + fault);
    const bool outlives = !fault.empty();
    std::vector<std::uint32_t> brains;
    {
      Daemon daemon(fault);
      const auto crumb = daemon.wait_breadcrumb();
      ASSERT_TRUE(crumb);
      // The standbys as well as the active brain, all up: a standby has
      // written its breadcrumb to its own file (a brain still starting ends
      // quietly when its home is removed, fault or not). The broker keeps
      // one standby, two on Windows.
      const std::size_t brain_count = test_support::ON_WINDOWS ? 3 : 2;
      const auto up = [&](std::uint32_t pid) {
        return pid == crumb->pid ||
               std::filesystem::exists(daemon.home() + "/.brain.ready." + std::to_string(pid) + ".tmp");
      };
      ASSERT_TRUE(eventually([&] {
        brains = live_children_of(daemon.pid());
        return brains.size() == brain_count && std::ranges::all_of(brains, up);
      }));
      kill_outright(daemon.pid());
      ASSERT_TRUE(daemon.child().wait());
      std::error_code error;
      std::filesystem::remove_all(daemon.home(), error);
      if (!outlives) {
        for (const auto pid : brains) EXPECT_TRUE(brain_ended(pid)) << "brain " << pid;
        continue;
      }
      std::this_thread::sleep_for(600ms);
      for (const auto pid : brains) {
        EXPECT_TRUE(alive(pid)) << "brain " << pid;
        if (alive(pid)) kill_outright(pid);
        EXPECT_TRUE(eventually([&] { return !alive(pid); })) << "brain " << pid;
      }
    }
  }
}

// Status answers while the first brain lives; once a brain has died it never
// returns (until its long self-limit), though the daemon itself is fine.
TEST(VantFault, StatusHangsOnceABrainHasDied) {
  const std::string fault = "status-hang-after-brain-death";
  Daemon daemon(fault);
  const auto first = daemon.wait_breadcrumb();
  ASSERT_TRUE(first);
  const auto answered = status(daemon.home(), fault);
  EXPECT_EQ(answered.exit_code, 0) << answered.err;
  EXPECT_EQ(answered.out, "daemon: running (broker " + std::to_string(daemon.pid()) + ", brain " +
                              std::to_string(first->pid) + ")\n");
  kill_outright(first->pid);
  ASSERT_TRUE(daemon.wait_breadcrumb(first->pid));
  const auto hung = e2e::run(
      {vant(), {"daemon", "status"}, {{"VANT_HOME", daemon.home()}, {"VANT_FAULT", fault}}, 3'000ms});
  EXPECT_TRUE(hung.timed_out);
  EXPECT_EQ(hung.out, "");
  EXPECT_TRUE(daemon.broker_running());
}

TEST(VantCommandLine, BadHomeIsRefusedWithOneLine) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  const std::string file = temp->path() + "/file";
  std::ofstream(file) << "x";
  struct Case {
    std::optional<std::string> home;  // nothing: unset
    std::string message;
  };
  const std::vector<Case> cases{
      {std::nullopt, "vant: VANT_HOME is not set\n"},
      {"", "vant: VANT_HOME is empty\n"},
      {file, "vant: VANT_HOME is not a directory: " + file + "\n"},
  };
  platform::unset_env("VANT_HOME");
  for (const auto& c : cases) {
    for (const char* command : {"run", "status"}) {
      SCOPED_TRACE(std::string(command) + " with " + c.home.value_or("<unset>"));
      e2e::RunSpec request{vant(), {"daemon", command}, {}, 5'000ms};
      if (c.home) request.env.emplace_back("VANT_HOME", *c.home);
      const auto result = e2e::run(request);
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.err, c.message);
      EXPECT_EQ(result.out, "");
    }
  }
  // `run` creates a missing home, but not its missing parents.
  const std::string orphan = temp->path() + "/no/such/parent";
  const auto result = run_vant(orphan, {"daemon", "run"});
  EXPECT_EQ(result.exit_code, 2);
  // The OS's own text follows, e.g. "No such file or directory (os error 2)".
  EXPECT_THAT(result.err, StartsWith("vant: cannot create VANT_HOME " + orphan + ": "));
  EXPECT_THAT(result.err, EndsWith(")\n"));
  EXPECT_FALSE(std::filesystem::exists(orphan));
}

TEST(VantCommandLine, UnknownCommandsAndFaultsAreUsageErrors) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"daemon"}, {"daemon", "stop"}, {"demon", "run"}, {"daemon", "run", "extra"}}) {
    const auto result = run_vant(temp->path(), args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "usage: vant daemon run | vant daemon status\n");
  }
  for (const char* command : {"run", "status"}) {
    const auto result = run_vant(temp->path(), {"daemon", command}, "no-ready, bogus");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_THAT(result.err, StartsWith("vant: unknown fault 'bogus' in VANT_FAULT (known: no-ready, "));
    EXPECT_FALSE(std::filesystem::exists(temp->path() + "/brain.ready"));
  }
  const auto brain = run_vant(temp->path(), {"daemon", "brain"});
  EXPECT_EQ(brain.exit_code, 2);
  EXPECT_THAT(brain.err, StartsWith("vant: brain: --home-fd and --notify-fd are required"));
}

// On Windows the broker keeps two standbys and fills the place of a promoted
// one only after a quiet second (a process ended while it starts one can
// leave a half-started child): two brains killed in a row are both replaced
// by standbys that were already there, and the places are filled later.
TEST(VantStandby, TwoDeathsInARowAreReplacedWithoutAStartOnWindows) {
  if constexpr (!test_support::ON_WINDOWS) GTEST_SKIP() << "the broker keeps one standby on POSIX";
  Daemon daemon;
  const auto first = daemon.wait_breadcrumb();
  ASSERT_TRUE(first);
  const auto up = [&](std::uint32_t pid) {
    return pid == first->pid ||
           std::filesystem::exists(daemon.home() + "/.brain.ready." + std::to_string(pid) + ".tmp");
  };
  std::vector<std::uint32_t> before;
  ASSERT_TRUE(eventually([&] {
    before = live_children_of(daemon.pid());
    return before.size() == 3 && std::ranges::all_of(before, up);
  }));
  const auto known = [&](std::uint32_t pid) { return std::ranges::find(before, pid) != before.end(); };
  auto current = first;
  for (int death = 1; death <= 2; ++death) {
    SCOPED_TRACE("death " + std::to_string(death));
    kill_outright(current->pid);
    current = daemon.wait_breadcrumb(current->pid, 10'000ms);
    ASSERT_TRUE(current);
    EXPECT_TRUE(known(current->pid)) << "brain " << current->pid << " was started after the kill";
  }
  // Then, after the quiet, the two places are filled again.
  EXPECT_TRUE(eventually([&] { return live_children_of(daemon.pid()).size() == 3; }, 10'000ms));
}

}  // namespace
}  // namespace vant_e2e
