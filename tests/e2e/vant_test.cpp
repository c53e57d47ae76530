// End-to-end behaviour of the bundled vant daemon: brain announcement and
// respawn, status, the home lock, shutdown paths and bad VANT_HOME values.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/env.hpp"
#include "vant_harness.hpp"

namespace vant_e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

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
  // A broker killed by SIGKILL leaves its socket file behind; nobody listens.
  Daemon daemon;
  ASSERT_TRUE(daemon.wait_breadcrumb());
  ASSERT_TRUE(daemon.child().terminate());
  ASSERT_TRUE(daemon.child().wait());
  ASSERT_TRUE(std::filesystem::exists(daemon.home() + "/control.sock"));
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
  EXPECT_TRUE(eventually([&] { return !alive(crumb->pid); }));
}

TEST(VantDaemon, RemovingTheHomeMakesTheBrokerLeave) {
  Daemon daemon;
  const auto crumb = daemon.wait_breadcrumb();
  ASSERT_TRUE(crumb);
  std::filesystem::remove_all(daemon.home());
  EXPECT_TRUE(eventually([&] { return !daemon.broker_running(); }, 3000ms));
  EXPECT_TRUE(eventually([&] { return !alive(crumb->pid); }));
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
  EXPECT_EQ(result.err,
            "vant: cannot create VANT_HOME " + orphan + ": No such file or directory (os error 2)\n");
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

}  // namespace
}  // namespace vant_e2e
