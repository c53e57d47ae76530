// End-to-end behaviour of the bundled vant daemon that is POSIX by nature:
// brains as children seen in /proc, signals (SIGKILL, SIGTERM), closed
// standard descriptors and the control socket file. Left out of Windows
// builds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "vant_harness.hpp"

namespace vant_e2e {
namespace {

TEST(VantDaemon, BrainAnnouncesItselfAsChildOfTheBroker) {
  Daemon daemon;
  const auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  EXPECT_EQ(crumb->generation, 1u);
  EXPECT_NE(crumb->pid, daemon.pid());
  ASSERT_TRUE(alive(crumb->pid));
  EXPECT_EQ(proc_info(crumb->pid)->parent, daemon.pid());
  EXPECT_TRUE(daemon.broker_running());
}

TEST(VantDaemon, KilledBrainIsReplacedByAFreshChild) {
  Daemon daemon;
  const auto first = daemon.wait_breadcrumb();
  ASSERT_TRUE(first);
  for (unsigned generation = 2; generation <= 3; ++generation) {
    const auto old = daemon.wait_breadcrumb();
    send_signal(old->pid, "KILL");
    const auto fresh = daemon.wait_breadcrumb(old->pid);
    ASSERT_TRUE(fresh) << "no respawn after generation " << generation - 1;
    EXPECT_EQ(fresh->generation, generation);
    EXPECT_TRUE(alive(fresh->pid));
    EXPECT_EQ(proc_info(fresh->pid)->parent, daemon.pid());
  }
  EXPECT_TRUE(daemon.broker_running());
}

TEST(VantDaemon, SigtermStopsCleanlyAndSilently) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  const std::string home = temp->path() + "/home";
  // Both outputs piped: the broker must not write anything on its normal path.
  platform::Command command{vant(), {"daemon", "run"}, {{"VANT_HOME", home}, {"VANT_FAULT", ""}}};
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  auto broker = platform::spawn(command);
  ASSERT_TRUE(broker);
  std::optional<Breadcrumb> crumb;
  ASSERT_TRUE(eventually([&] { return (crumb = read_breadcrumb(home)).has_value(); }));
  EXPECT_EQ(std::filesystem::status(home).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  ASSERT_EQ(status(home).exit_code, 0);
  send_signal(crumb->pid, "KILL");
  ASSERT_TRUE(eventually([&] {
    const auto next = read_breadcrumb(home);
    return next && next->pid != crumb->pid;
  }));
  // The next standby has written its breadcrumb, still unpublished.
  ASSERT_TRUE(eventually([&] {
    return std::distance(std::filesystem::directory_iterator(home), std::filesystem::directory_iterator()) >
           3;
  }));
  send_signal(broker->pid(), "TERM");
  const auto output = broker->read_output();  // ends once broker and brain closed the pipes
  const auto exit = broker->wait();
  ASSERT_TRUE(output && exit);
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(output->stdout_bytes, "");
  EXPECT_EQ(output->stderr_bytes, "");
  for (const char* name : {"control.sock", "daemon.lock", "brain.ready"}) {
    EXPECT_FALSE(std::filesystem::exists(home + "/" + name)) << name;
  }
  // Nor any temporary file: the standby's unpublished breadcrumb, or one
  // that a promotion replaced.
  for (const auto& entry : std::filesystem::directory_iterator(home))
    ADD_FAILURE() << "left: " << entry.path();
  EXPECT_EQ(status(home).exit_code, 3);
}

// Every vant process puts /dev/null on a closed standard descriptor before it
// opens anything, so no descriptor of its own (the home, the lock, a socket)
// can land there and be overwritten or written to as standard output.
TEST(VantDaemon, WorksWithClosedStandardDescriptors) {
  Daemon daemon(DaemonSetup{.closed_std_fds = "012"});
  const auto first = daemon.wait_breadcrumb();
  ASSERT_TRUE(first) << "no brain from a broker started without descriptors 0-2";
  EXPECT_EQ(proc_info(first->pid)->parent, daemon.pid());
  send_signal(first->pid, "KILL");
  const auto fresh = daemon.wait_breadcrumb(first->pid);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(e2e::read_file(daemon.home() + "/daemon.lock"), std::to_string(daemon.pid()) + "\n");

  const std::string running = "daemon: running (broker " + std::to_string(daemon.pid()) + ", brain " +
                              std::to_string(fresh->pid) + ")\n";
  const auto probe = [&](const std::string& closed) {
    e2e::RunSpec request{"/bin/sh",
                         with_closed_descriptors(closed, vant(), {"daemon", "status"}),
                         {{"VANT_HOME", daemon.home()}, {"VANT_FAULT", ""}},
                         10'000ms};
    return e2e::run(request);
  };
  const auto without_input = probe("02");
  EXPECT_EQ(without_input.exit_code, 0);
  EXPECT_EQ(without_input.out, running);
  const auto without_any = probe("012");
  EXPECT_EQ(without_any.exit_code, 0);
  EXPECT_EQ(without_any.out, "");
}

// A broker killed by SIGKILL leaves its socket file behind; nobody listens.
TEST(VantDaemon, StaleControlSocketMeansNotRunning) {
  Daemon daemon;
  ASSERT_TRUE(daemon.wait_breadcrumb());
  ASSERT_TRUE(daemon.child().terminate());
  ASSERT_TRUE(daemon.child().wait());
  ASSERT_TRUE(std::filesystem::exists(daemon.home() + "/control.sock"));
  const auto result = status(daemon.home());
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "daemon: not running\n");
}

// A home that cannot even be looked up (a path through a regular file) is
// reported with the OS's reason, by both commands, and nothing is created.
TEST(VantCommandLine, UnreachableHomeIsRefusedWithTheOsReason) {
  auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  const std::string file = temp->path() + "/file";
  std::ofstream(file) << "x";
  const std::string home = file + "/home";
  for (const char* command : {"run", "status"}) {
    SCOPED_TRACE(command);
    const auto result = run_vant(home, {"daemon", command});
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "vant: cannot access VANT_HOME " + home + ": Not a directory (os error 20)\n");
    EXPECT_EQ(result.out, "");
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

}  // namespace
}  // namespace vant_e2e
