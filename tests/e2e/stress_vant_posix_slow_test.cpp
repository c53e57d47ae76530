// Stress of the bundled vant daemon: one broker through 500 brain kills in a
// row with the bundled taskkill, each followed by a status probe and a fresh
// brain (mostly the standby, promoted), and nothing piling up in the broker
// afterwards.
// POSIX only: what piles up in the broker is counted in /proc/<pid>/fd.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "vant/supervisor.hpp"
#include "vant_harness.hpp"

namespace vant_e2e {
namespace {

using ::testing::StartsWith;

constexpr int KILLS = 500;

std::size_t open_fds(std::uint32_t pid) {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

TEST(VantStress, BrokerOutlivesFiveHundredBrainKills) {
  Daemon daemon;
  auto brain = daemon.wait_breadcrumb();
  ASSERT_TRUE(brain);
  const std::size_t fds_at_start = open_fds(daemon.pid());
  const std::string broker_text = "daemon: running (broker " + std::to_string(daemon.pid()) + ",";

  for (int kill = 1; kill <= KILLS; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill) + " of brain " + std::to_string(brain->pid));
    // The supervisor backs off once FAST_DEATHS_BEFORE_BACKOFF brains in a
    // row died younger than FAST_DEATH, as in a crash loop; letting every
    // such brain grow old first keeps each respawn immediate. The brain was
    // started before its breadcrumb was seen, so this wait is enough.
    if (kill % vant::FAST_DEATHS_BEFORE_BACKOFF == 0) std::this_thread::sleep_for(vant::FAST_DEATH);
    const auto killed =
        e2e::run({e2e::bin("taskkill"), {"/PID", std::to_string(brain->pid), "/F", "/T"}, {}, 10'000ms});
    ASSERT_EQ(killed.exit_code, 0) << killed.out << killed.err;

    // Probed right after the kill, while the brain is dead or being replaced.
    const auto probe = status(daemon.home());
    ASSERT_EQ(probe.exit_code, 0) << probe.out << probe.err;
    ASSERT_THAT(probe.out, StartsWith(broker_text));

    const auto old = *brain;
    std::optional<Breadcrumb> fresh;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!(fresh = read_breadcrumb(daemon.home())) || fresh->pid == old.pid) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no fresh brain";
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(fresh->generation, old.generation + 1);
    brain = fresh;
  }
  daemon.watch(brain->pid);

  EXPECT_TRUE(daemon.broker_running());
  EXPECT_TRUE(alive(brain->pid));
  // Every dead brain was reaped and its descriptors closed: the broker's
  // children are the live brain and one live standby, and it holds no more
  // descriptors than before.
  std::vector<std::uint32_t> children;
  EXPECT_TRUE(eventually([&] {
    children = children_of(daemon.pid());
    return children.size() == 2 && std::ranges::all_of(children, alive);
  })) << ::testing::PrintToString(children);
  EXPECT_THAT(children, ::testing::Contains(brain->pid));
  EXPECT_EQ(open_fds(daemon.pid()), fds_at_start);
  const auto last = status(daemon.home());
  EXPECT_EQ(last.out, broker_text + " brain " + std::to_string(brain->pid) + ")\n");
}

}  // namespace
}  // namespace vant_e2e
