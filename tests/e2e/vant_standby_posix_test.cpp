// End-to-end behaviour of the bundled daemon's standby brain: a dead or
// stopped brain is replaced from the standby, a lost standby is replaced,
// status never names a brain that brain.ready does not, and nothing of the
// daemon outlives its broker.
// POSIX only: brains are stopped and killed by signal, watched from outside.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "vant/backoff.hpp"
#include "vant_harness.hpp"

namespace vant_e2e {
namespace {

// Live children of the broker besides the active brain: the standby (and
// any stopped brain it replaced).
std::vector<std::uint32_t> others(const Daemon& daemon, std::uint32_t active) {
  auto children = live_children_of(daemon.pid());
  std::erase(children, active);
  return children;
}

// The standby once there is exactly one live child besides `active`.
std::optional<std::uint32_t> wait_standby(const Daemon& daemon, std::uint32_t active) {
  std::optional<std::uint32_t> standby;
  eventually([&] {
    const auto rest = others(daemon, active);
    if (rest.size() == 1) standby = rest[0];
    return standby.has_value();
  });
  return standby;
}

// The brain of a status answer; 0 for "no brain" or no answer.
std::uint32_t status_brain(const Daemon& daemon) {
  const std::string out = status(daemon.home()).out;
  const auto at = out.find(", brain ");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(out.substr(at + 8)));
}

void tree_kill(std::uint32_t pid) {
  const auto result =
      e2e::run({e2e::bin("taskkill"), {"/PID", std::to_string(pid), "/F", "/T"}, {}, 10'000ms});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

// Once the daemon is quiet again: the breadcrumb names a live child of the
// broker, status names the same brain, and a standby is there.
Breadcrumb settled(Daemon& daemon) {
  std::optional<Breadcrumb> crumb;
  const bool settled = eventually([&] {
    crumb = read_breadcrumb(daemon.home());
    return crumb && alive(crumb->pid) && proc_info(crumb->pid)->parent == daemon.pid() &&
           status_brain(daemon) == crumb->pid && others(daemon, crumb->pid).size() == 1;
  });
  EXPECT_TRUE(settled) << "breadcrumb " << (crumb ? std::to_string(crumb->pid) : "none") << ", status brain "
                       << status_brain(daemon) << ", other children "
                       << others(daemon, crumb ? crumb->pid : 0).size();
  if (crumb) daemon.watch(crumb->pid);
  return crumb.value_or(Breadcrumb{});
}

TEST(VantStandby, LostStandbyIsReplaced) {
  struct Case {
    const char* name;
    bool kill_brain;  // together with the standby, in one kill(1) run
  };
  for (const Case& c : {Case{"standby alone", false}, Case{"standby and brain at once", true}}) {
    SCOPED_TRACE(c.name);
    Daemon daemon;
    const auto first = daemon.wait_breadcrumb();
    ASSERT_TRUE(first);
    const auto standby = wait_standby(daemon, first->pid);
    ASSERT_TRUE(standby);
    std::vector<std::string> victims{"-KILL", std::to_string(*standby)};
    if (c.kill_brain) victims.push_back(std::to_string(first->pid));
    ASSERT_EQ(e2e::run({"/bin/kill", victims, {}, 5'000ms}).exit_code, 0);

    const auto after = settled(daemon);
    EXPECT_FALSE(alive(*standby));
    const auto replacement = others(daemon, after.pid);
    ASSERT_EQ(replacement.size(), 1u);
    EXPECT_NE(replacement[0], *standby);
    if (c.kill_brain) {
      EXPECT_NE(after.pid, first->pid);
      EXPECT_GE(after.generation, 2u);
    } else {
      EXPECT_EQ(after.pid, first->pid);
      EXPECT_EQ(after.generation, 1u);
    }
    // The replacement standby is the next brain when this one dies.
    tree_kill(after.pid);
    const auto next = settled(daemon);
    EXPECT_EQ(next.pid, replacement[0]);
    EXPECT_EQ(next.generation, after.generation + 1);
    EXPECT_TRUE(daemon.broker_running());
  }
}

TEST(VantStandby, StoppedBrainIsReplacedAtOnceAndEndedWhenContinued) {
  Daemon daemon;
  const auto first = daemon.wait_breadcrumb();
  ASSERT_TRUE(first);
  ASSERT_TRUE(wait_standby(daemon, first->pid));
  send_signal(first->pid, "STOP");
  const auto second = daemon.wait_breadcrumb(first->pid);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->generation, 2u);
  EXPECT_EQ(proc_info(first->pid)->state, 'T');  // stopped, not dead
  EXPECT_EQ(status_brain(daemon), second->pid);
  // Continued, the stopped brain would be a second brain at work.
  send_signal(first->pid, "CONT");
  EXPECT_TRUE(eventually([&] { return !alive(first->pid); }));

  // A stopped brain that is then killed, as a tree kill does, is replaced
  // once, not twice.
  ASSERT_TRUE(wait_standby(daemon, second->pid));
  send_signal(second->pid, "STOP");
  const auto third = daemon.wait_breadcrumb(second->pid);
  ASSERT_TRUE(third);
  send_signal(second->pid, "KILL");
  EXPECT_TRUE(eventually([&] { return !alive(second->pid); }));
  EXPECT_EQ(settled(daemon).generation, 3u);
}

// Status may name a brain only once brain.ready does: a brain that status
// names and that is still alive must be the one a read right after finds.
TEST(VantStandby, StatusNeverNamesABrainTheBreadcrumbDoesNot) {
  Daemon daemon;
  auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  unsigned generation = crumb->generation;
  const auto check = [&](const std::string& step) {
    for (int probe = 0; probe < 3; ++probe) {
      const std::uint32_t named = status_brain(daemon);
      const auto read = read_breadcrumb(daemon.home());
      ASSERT_TRUE(read) << step;
      EXPECT_GE(read->generation, generation) << step;
      generation = read->generation;
      // A brain that status named and that has died since may be replaced.
      if (named != 0 && read->pid != named) {
        EXPECT_FALSE(alive(named)) << step << ": status names live brain " << named << ", brain.ready names "
                                   << read->pid;
      }
    }
  };
  const std::vector<std::string> steps{"taskkill", "KILL", "STOP then KILL", "standby KILL", "both KILL"};
  for (int round = 0; round < 4; ++round) {
    for (const auto& step : steps) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + step);
      // Old enough that no crash-loop back-off changes what is checked.
      std::this_thread::sleep_for(150ms);
      const auto active = settled(daemon);
      const auto standby = others(daemon, active.pid);
      ASSERT_EQ(standby.size(), 1u);
      if (step == "taskkill") {
        tree_kill(active.pid);
      } else if (step == "KILL") {
        send_signal(active.pid, "KILL");
      } else if (step == "STOP then KILL") {
        send_signal(active.pid, "STOP");
        check(step);
        send_signal(active.pid, "KILL");
      } else if (step == "standby KILL") {
        send_signal(standby[0], "KILL");
      } else {
        ASSERT_EQ(
            e2e::run(
                {"/bin/kill", {"-KILL", std::to_string(active.pid), std::to_string(standby[0])}, {}, 5'000ms})
                .exit_code,
            0);
      }
      check(step);
    }
  }
  EXPECT_TRUE(daemon.broker_running());
}

// Brains, and standbys, that die young are replaced at once a few times,
// then only after a delay: a crash loop does not make the broker spin.
TEST(VantStandby, YoungDeathsInARowAreReplacedOnlyAfterABackOff) {
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    std::function<std::optional<std::uint32_t>(Daemon&, std::optional<std::uint32_t>)> next;
  };
  const auto next_brain = [](Daemon& daemon,
                             std::optional<std::uint32_t> old) -> std::optional<std::uint32_t> {
    const auto crumb = daemon.wait_breadcrumb(old.value_or(0), 5000ms);
    return crumb ? std::optional(crumb->pid) : std::nullopt;
  };
  const auto next_standby = [](Daemon& daemon,
                               std::optional<std::uint32_t> old) -> std::optional<std::uint32_t> {
    const auto active = daemon.wait_breadcrumb();
    std::optional<std::uint32_t> standby;
    if (!active) return standby;
    eventually(
        [&] {
          const auto rest = others(daemon, active->pid);
          if (rest.size() == 1 && rest[0] != old) standby = rest[0];
          return standby.has_value();
        },
        5000ms);
    return standby;
  };
  for (const Case& c : {Case{"active brain", next_brain}, Case{"standby", next_standby}}) {
    SCOPED_TRACE(c.name);
    // Each victim was started after the previous kill began (the first one
    // after the daemon), so its age at death is at most the time since then.
    auto previous_kill = Clock::now();
    Daemon daemon;
    auto victim = c.next(daemon, std::nullopt);
    ASSERT_TRUE(victim);
    bool all_young = true;
    Clock::duration last_wait{};
    for (int death = 1; death <= vant::FAST_DEATHS_BEFORE_BACKOFF; ++death) {
      const auto kill = Clock::now();
      send_signal(*victim, "KILL");
      all_young = all_young && Clock::now() - previous_kill < vant::FAST_DEATH;
      previous_kill = kill;
      const auto old = *victim;
      victim = c.next(daemon, old);
      ASSERT_TRUE(victim) << "no replacement after death " << death;
      last_wait = Clock::now() - kill;
    }
    if (!all_young) GTEST_SKIP() << "the machine was too slow to kill every " << c.name << " young";
    EXPECT_GE(last_wait, vant::BACKOFF_FIRST);
    EXPECT_TRUE(daemon.broker_running());
  }
}

TEST(VantStandby, NothingOutlivesTheBroker) {
  struct Case {
    const char* name;
    bool remove_home;  // else the broker is killed with SIGKILL
  };
  for (const Case& c : {Case{"broker killed", false}, Case{"home removed", true}}) {
    SCOPED_TRACE(c.name);
    Daemon daemon;
    const auto first = daemon.wait_breadcrumb();
    ASSERT_TRUE(first);
    ASSERT_TRUE(wait_standby(daemon, first->pid));
    // A stopped, replaced brain too: it cannot notice anything by itself.
    send_signal(first->pid, "STOP");
    const auto second = daemon.wait_breadcrumb(first->pid);
    ASSERT_TRUE(second);
    // The stopped brain, the active one and the standby.
    std::vector<std::uint32_t> children;
    ASSERT_TRUE(eventually([&] { return (children = live_children_of(daemon.pid())).size() == 3; }));
    if (c.remove_home) {
      std::filesystem::remove_all(daemon.home());
    } else {
      ASSERT_TRUE(daemon.child().terminate());
    }
    EXPECT_TRUE(eventually([&] { return !daemon.broker_running(); }));
    for (const auto pid : children) {
      EXPECT_TRUE(eventually([&] { return !alive(pid); })) << "child " << pid << " outlived its broker";
    }
  }
}

}  // namespace
}  // namespace vant_e2e
