// Both scenarios against the bundled daemon: they pass as it is, and each
// fast fault of the daemon reaches the failure it must cause. Nothing of a
// scenario's daemon may outlive it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "suite_daemon_support.hpp"

namespace {

using suite_daemon::Scenario;

TEST(SuiteDaemon, SeedAnchorScenarioPasses) {
  EXPECT_EQ(suite_daemon::run_against_daemon(Scenario::seed), std::nullopt);
}

TEST(SuiteDaemon, BrokerScenarioPasses) {
  EXPECT_EQ(suite_daemon::run_against_daemon(Scenario::broker), std::nullopt);
}

TEST(SuiteDaemon, FastFaultsReachTheirFailures) {
  suite_daemon::run_fault_rows({
      {"broker-exit-on-ready", Scenario::broker, "broker must still be running after the brain came up"},
      {"broker-exit-on-ready", Scenario::seed, "seed anchor must answer once the daemon is up"},
      // Status keeps saying "running" after the broker exits, so the scenario
      // gets past its status check after the respawn and fails on the broker
      // process itself.
      {"broker-exit-after-respawn,status-always-running", Scenario::seed,
       "broker must survive the brain cycle (it is the anchor)"},
      {"broker-exit-after-respawn", Scenario::seed,
       "seed anchor must still answer after the brain respawned"},
      {"broker-exit-after-respawn", Scenario::broker,
       "broker must survive the brain death (it is the always-up anchor)"},
      {"status-silent", Scenario::seed, "seed anchor must answer once the daemon is up"},
      {"status-silent", Scenario::broker, std::nullopt},
      {"status-drop-on-brain-death", Scenario::seed,
       "seed anchor dropped during a brain respawn \xE2\x80\x94 it must not ride the brain"},
      {"status-drop-on-brain-death", Scenario::broker, std::nullopt},
  });
}

}  // namespace
