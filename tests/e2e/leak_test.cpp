// Nothing of a brain_split run outlives it: after a passing run, after runs
// that fail at the various checks of both tests, and after a run interrupted
// by SIGINT or SIGTERM, no process of the run (broker, brain, stand-in) is
// left and its TMPDIR, where the daemon homes live, is empty.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "leak_harness.hpp"

namespace {

using namespace std::chrono_literals;
using leak_e2e::BrainSplitRun;
using leak_e2e::FinishedRun;

constexpr auto RUN_LIMIT = 60'000ms;

// After these failures the suite leaves the daemon running: it goes away by
// itself once the test has removed its home.
TEST(Leak, FinishedRunsLeaveNoProcessAndAnEmptyTmpdir) {
  const FinishedRun runs[] = {
      {"both tests pass", "", 0,
       {"test broker_survives_brain_kill_and_respawns_it ... ok", "test seed_anchor_survives_brain_cycle ... ok"}},
      {"broker exits once the brain is up", "broker-exit-on-ready", 101,
       {"broker must still be running after the brain came up", "seed anchor must answer once the daemon is up"}},
      {"status never answers, daemon left running", "status-silent", 101,
       {"seed anchor must answer once the daemon is up"}},
      {"status drops while the brain is dead", "status-drop-on-brain-death", 101,
       {"seed anchor dropped during a brain respawn \u2014 it must not ride the brain"}},
      {"broker exits after the respawn", "broker-exit-after-respawn", 101,
       {"broker must survive the brain death (it is the always-up anchor)",
        "seed anchor must still answer after the brain respawned"}},
      {"broker exits after the respawn, status still answers", "broker-exit-after-respawn,status-always-running", 101,
       {"broker must survive the brain cycle (it is the anchor)"}},
  };
  for (const auto& row : runs) leak_e2e::check_finished_run(row, RUN_LIMIT);
}

TEST(Leak, InterruptedRunCleansUpAndEndsByTheSignal) {
  const struct {
    int number;
    const char* name;
  } signals[] = {{SIGINT, "INT"}, {SIGTERM, "TERM"}};
  for (const auto& signal : signals) {
    SCOPED_TRACE(signal.name);
    // Both tests wait 30 s for a breadcrumb that never comes.
    BrainSplitRun run({}, {{"VANT_FAULT", "no-ready"}});
    const auto count = [&](const std::string& words) {
      int found = 0;
      for (const auto& process : run.processes()) found += process.cmdline.ends_with(words);
      return found;
    };
    ASSERT_TRUE(vant_e2e::eventually([&] { return count(" daemon run") == 2 && count("--no-breadcrumb") == 2; },
                                     10'000ms))
        << leak_e2e::describe(run.processes());

    // The runner alone, not its process group: its children learn of the
    // interrupt only from the runner's clean-up.
    vant_e2e::send_signal(run.pid(), signal.name);
    const auto status = run.wait_exit(leak_e2e::SETTLE);
    ASSERT_TRUE(status) << "brain_split still running after SIG" << signal.name;
    EXPECT_EQ(status->signal, signal.number);
    EXPECT_EQ(status->code, std::nullopt);
    run.expect_nothing_left();
    EXPECT_TRUE(run.output().stdout_bytes.starts_with("\nrunning 2 tests\n")) << run.output().stdout_bytes;
  }
}

}  // namespace
