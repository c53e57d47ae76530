// End-to-end behaviour of each VANT_FAULT misbehaviour of the bundled
// daemon: every one must show its failure deterministically.
// POSIX only: brains are killed by signal and their processes read from
// outside.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <utility>

#include <signal.h>

#include "vant_harness.hpp"

namespace vant_e2e {
namespace {

using ::testing::HasSubstr;

// The bundled daemon's processes for `home` whose command line, after the
// program, is `args`: found by the VANT_HOME in their environment, which
// survives a new session and a lost parent.
std::vector<std::uint32_t> daemon_processes(const std::string& home, const std::string& args) {
  std::vector<std::uint32_t> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string dir = "/proc/" + name;
    std::string line = e2e::read_file(dir + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    const std::string environ = e2e::read_file(dir + "/environ");
    const std::string wanted = std::string(1, '\0') + "VANT_HOME=" + home + '\0';
    if (line.find(" " + args + " ") == std::string::npos && !line.ends_with(" " + args)) continue;
    if (("\0" + environ).find(wanted) == std::string::npos) continue;
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    if (alive(pid)) found.push_back(pid);
  }
  return found;
}

// NUL-separated entries of /proc/<pid>/environ.
std::vector<std::string> environ_entries(const std::string& bytes) {
  std::vector<std::string> out;
  std::istringstream in(bytes);
  for (std::string entry; std::getline(in, entry, '\0');) out.push_back(entry);
  return out;
}

std::string fd_target(std::uint32_t pid, int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
      .string();
}

std::uint32_t session_of(std::uint32_t pid) {
  const std::string text = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream rest(text.substr(text.rfind(')') + 1));
  char state = '?';
  std::uint32_t parent = 0, group = 0, session = 0;
  rest >> state >> parent >> group >> session;
  return session;
}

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
    for (int pass = 0; pass < 400 && !fresh; ++pass) {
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

// Each brain starts a worker in a session of its own whose parent is gone;
// a tree kill of the brain leaves it, holding the broker's standard output
// and error open. The daemon's owner ends the workers by the home they
// carry, whatever the test asserted first. With its own environment, the
// worker carries nothing of the brain's but the home, and ignores SIGTERM.
TEST(VantFault, BrainSessionWorkerEscapesTheTreeKill) {
  for (const std::string fault : {"brain-session-worker", "brain-own-env-worker"}) {
    SCOPED_TRACE(fault);
    Daemon daemon(fault);
    const std::string home = daemon.home();
    const auto crumb = daemon.wait_breadcrumb();
    ASSERT_TRUE(crumb);
    // One worker for the active brain, one for the standby.
    const std::string args = fault == "brain-own-env-worker" ? "daemon worker --stubborn" : "daemon worker";
    ASSERT_TRUE(eventually([&] { return daemon_processes(home, args).size() == 2; }));
    const auto workers = daemon_processes(home, args);
    kill_tree(crumb->pid);
    ASSERT_TRUE(daemon.wait_breadcrumb(crumb->pid));
    for (const auto pid : workers) {
      SCOPED_TRACE("worker " + std::to_string(pid));
      EXPECT_TRUE(alive(pid));
      const auto info = proc_info(pid);
      ASSERT_TRUE(info);
      EXPECT_NE(info->parent, crumb->pid);
      EXPECT_NE(info->parent, daemon.pid());
      EXPECT_NE(session_of(pid), session_of(daemon.pid()));
      EXPECT_EQ(fd_target(pid, 1), fd_target(daemon.pid(), 1));
      EXPECT_EQ(fd_target(pid, 2), fd_target(daemon.pid(), 2));
      // Nothing of the daemon's own beyond the standard streams.
      EXPECT_EQ(fd_target(pid, 3), "");
      if (fault == "brain-own-env-worker") {
        const auto environ = environ_entries(e2e::read_file("/proc/" + std::to_string(pid) + "/environ"));
        EXPECT_EQ(environ, (std::vector<std::string>{"PATH=/usr/bin:/bin", "VANT_HOME=" + home,
                                                     "VANT_WORKER=own-env"}));
        ::kill(static_cast<pid_t>(pid), SIGTERM);
      }
    }
    // The broker stopped and its home removed: the workers are still there
    // (the stubborn one also after SIGTERM).
    daemon.stop();
    std::this_thread::sleep_for(100ms);
    for (const auto pid : workers) EXPECT_TRUE(alive(pid)) << "worker " << pid;
  }
}

}  // namespace
}  // namespace vant_e2e
