// One fault per scenario run against the bundled daemon with the real
// 30-second brain wait: the scenario waits the whole window before it ends in
// its failure (the same rows with a short window run in the quick suite).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "suite_daemon_support.hpp"

namespace {

using suite_daemon::FaultRow;
using suite_daemon::Scenario;

class SuiteDaemonSlow : public testing::TestWithParam<FaultRow> {};

TEST_P(SuiteDaemonSlow, WaitsTheWholeRealWindowThenFails) {
  const FaultRow& row = GetParam();
  EXPECT_EQ(brain_split::RealDaemonOps().brain_wait(), brain_split::BRAIN_WAIT);
  const auto start = std::chrono::steady_clock::now();
  suite_daemon::run_fault_rows({row});
  EXPECT_GE(std::chrono::steady_clock::now() - start, brain_split::BRAIN_WAIT);
}

INSTANTIATE_TEST_SUITE_P(RealWindow, SuiteDaemonSlow,
                         testing::Values(
                             // The seed scenario's own respawn loop runs out.
                             FaultRow{"no-respawn", Scenario::seed, "supervisor did not respawn the brain"},
                             // The broker scenario's wait for the first breadcrumb runs out.
                             FaultRow{"no-ready", Scenario::broker,
                                      "brain child never signalled ready (no brain.ready breadcrumb)"}),
                         [](const testing::TestParamInfo<FaultRow>& row_info) {
                           return suite_daemon::row_test_name(row_info.param);
                         });

}  // namespace
