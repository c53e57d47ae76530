// Daemon faults that make a scenario wait out a 30-second window: each still
// ends in its own failure, after the kills and terminations that belong to it.
#include <gtest/gtest.h>

#include "suite_daemon_support.hpp"

namespace {

using suite_daemon::Scenario;

TEST(SuiteDaemonSlow, NoReadySeed) {
  suite_daemon::run_fault_rows({{"no-ready", Scenario::seed, "brain child never signalled ready"}});
}

TEST(SuiteDaemonSlow, NoReadyBroker) {
  suite_daemon::run_fault_rows(
      {{"no-ready", Scenario::broker, "brain child never signalled ready (no brain.ready breadcrumb)"}});
}

TEST(SuiteDaemonSlow, NoRespawnSeed) {
  suite_daemon::run_fault_rows({{"no-respawn", Scenario::seed, "supervisor did not respawn the brain"}});
}

TEST(SuiteDaemonSlow, NoRespawnBroker) {
  suite_daemon::run_fault_rows(
      {{"no-respawn", Scenario::broker, "supervisor did not respawn the brain after it was killed"}});
}

TEST(SuiteDaemonSlow, SamePidSeed) {
  suite_daemon::run_fault_rows({{"same-pid", Scenario::seed, "supervisor did not respawn the brain"}});
}

TEST(SuiteDaemonSlow, SamePidBroker) {
  suite_daemon::run_fault_rows(
      {{"same-pid", Scenario::broker, "supervisor did not respawn the brain after it was killed"}});
}

}  // namespace
