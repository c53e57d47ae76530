// End-to-end behaviour of each VANT_FAULT misbehaviour of the bundled
// daemon: every one must show its failure deterministically.
// POSIX only: brains are killed by signal and their processes read from
// outside.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "vant_harness.hpp"

namespace vant_e2e {
namespace {

using ::testing::HasSubstr;

std::string running_text(const Daemon& daemon, std::optional<std::uint32_t> brain) {
  return "daemon: running (broker " + std::to_string(daemon.pid()) + ", " +
         (brain ? "brain " + std::to_string(*brain) : std::string("no brain")) + ")\n";
}

TEST(VantFault, NoReadyBrainRunsButNeverWritesTheBreadcrumb) {
  Daemon daemon("no-ready");
  std::string out;
  ASSERT_TRUE(eventually(
      [&] { return (out = status(daemon.home(), "no-ready").out).find("brain ") != std::string::npos; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(daemon.home() + "/brain.ready"));
  EXPECT_TRUE(daemon.broker_running());
}

TEST(VantFault, NoFreshBrainAfterTheKill) {
  struct Case {
    const char* fault;
    unsigned generation_after_kill;  // same-pid rewrites the breadcrumb
  };
  for (const Case& c : {Case{"no-respawn", 1}, Case{"same-pid", 2}}) {
    SCOPED_TRACE(c.fault);
    Daemon daemon(c.fault);
    const auto first = daemon.wait_breadcrumb();
    ASSERT_TRUE(first);
    send_signal(first->pid, "KILL");
    ASSERT_TRUE(
        eventually([&] { return status(daemon.home(), c.fault).out == running_text(daemon, std::nullopt); }));
    std::this_thread::sleep_for(300ms);
    const auto after = read_breadcrumb(daemon.home());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pid, first->pid);
    EXPECT_EQ(after->generation, c.generation_after_kill);
    EXPECT_EQ(status(daemon.home(), c.fault).out, running_text(daemon, std::nullopt));
    EXPECT_TRUE(daemon.broker_running());
  }
}

TEST(VantFault, BrokerExitOnReadyIsGoneBeforeTheBreadcrumb) {
  Daemon daemon("broker-exit-on-ready");
  const auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  // No waiting: the breadcrumb is written only after the broker has exited.
  EXPECT_FALSE(daemon.broker_running());
  EXPECT_TRUE(alive(crumb->pid));
  const auto result = status(daemon.home(), "broker-exit-on-ready");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "daemon: not running\n");
}

// The seed-anchor scenario's respawn window: status is probed on every pass
// until the new breadcrumb shows up, then once more.
TEST(VantFault, BrokerExitAfterRespawnKeepsStatusUntilTheRespawnIsSeen) {
  struct Case {
    std::string faults;
    std::string final_status;
  };
  const std::vector<Case> cases{{"broker-exit-after-respawn", "daemon: not running\n"},
                                {"broker-exit-after-respawn,status-always-running", "daemon: running\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    Daemon daemon(c.faults);
    const auto first = daemon.wait_breadcrumb();
    ASSERT_TRUE(first);
    EXPECT_TRUE(daemon.broker_running());
    send_signal(first->pid, "KILL");
    std::optional<Breadcrumb> fresh;
    for (int pass = 0; pass < 100 && !fresh; ++pass) {
      const auto probe = status(daemon.home(), c.faults);
      ASSERT_THAT(probe.out, HasSubstr("daemon: running")) << "pass " << pass;
      const auto crumb = read_breadcrumb(daemon.home());
      if (crumb && crumb->pid != first->pid)
        fresh = crumb;
      else
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fresh);
    daemon.watch(fresh->pid);
    EXPECT_EQ(fresh->generation, 2u);
    EXPECT_FALSE(daemon.broker_running());
    EXPECT_TRUE(alive(fresh->pid));
    EXPECT_EQ(status(daemon.home(), c.faults).out, c.final_status);
  }
}

TEST(VantFault, StatusSilentBrokerNeverAnswersAndStatusStillEnds) {
  Daemon daemon("status-silent");
  ASSERT_TRUE(daemon.wait_breadcrumb());
  const auto start = std::chrono::steady_clock::now();
  const auto result = status(daemon.home(), "status-silent");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "daemon: not running\n");
  EXPECT_EQ(result.err, "vant: the daemon did not answer within 1000 ms\n");
  EXPECT_GE(took, 900ms);
  EXPECT_TRUE(daemon.broker_running());
}

// Both by a plain SIGKILL and by a tree kill, which stops the brain first:
// a stopped brain must not be replaced early under this fault.
TEST(VantFault, StatusDropsWhileNoBrainIsAlive) {
  const std::string fault = "status-drop-on-brain-death";
  const auto by_signal = [](std::uint32_t pid) { send_signal(pid, "KILL"); };
  const auto by_tree_kill = [](std::uint32_t pid) {
    const auto result =
        e2e::run({e2e::bin("taskkill"), {"/PID", std::to_string(pid), "/F", "/T"}, {}, 10'000ms});
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  };
  for (const auto& [name, kill] : {std::pair{"SIGKILL", std::function<void(std::uint32_t)>(by_signal)},
                                   std::pair{"taskkill", std::function<void(std::uint32_t)>(by_tree_kill)}}) {
    SCOPED_TRACE(name);
    Daemon daemon(fault);
    const auto first = daemon.wait_breadcrumb();
    ASSERT_TRUE(first);
    EXPECT_EQ(status(daemon.home(), fault).out, running_text(daemon, first->pid));
    // The probe right after the kill returns must see the drop.
    kill(first->pid);
    const auto dropped = status(daemon.home(), fault);
    EXPECT_EQ(dropped.exit_code, 3);
    EXPECT_EQ(dropped.out, "daemon: not running\n");
    const auto second = daemon.wait_breadcrumb(first->pid);
    ASSERT_TRUE(second);
    EXPECT_EQ(status(daemon.home(), fault).out, running_text(daemon, second->pid));
    // Without any probe the held-back respawn still comes.
    kill(second->pid);
    const auto third = daemon.wait_breadcrumb(second->pid, 5000ms);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->generation, 3u);
  }
}

TEST(VantFault, StatusAlwaysRunningNeedsNoBroker) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  for (const std::string& home : std::vector<std::string>{temp->path(), temp->path() + "/missing"}) {
    const auto result = status(home, "status-always-running");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "daemon: running\n");
  }
}

}  // namespace
}  // namespace vant_e2e
