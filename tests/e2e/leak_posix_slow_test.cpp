// The runs that wait out a 30-second window before they fail, one CTest test
// each so they can run side by side: here the tests terminate their daemon
// themselves, and still nothing of the run may be left afterwards.
// POSIX only: the run is watched through /proc (leak_harness.hpp).
#include <string>

#include <gtest/gtest.h>

#include "leak_harness.hpp"

namespace {

using namespace std::chrono_literals;
using leak_e2e::FinishedRun;

// Two 30-second windows at most, plus start-up and clean-up.
constexpr auto RUN_LIMIT = 100'000ms;

class LeakSlow : public ::testing::TestWithParam<FinishedRun> {};

TEST_P(LeakSlow, RunLeavesNoProcessAndAnEmptyTmpdir) { leak_e2e::check_finished_run(GetParam(), RUN_LIMIT); }

INSTANTIATE_TEST_SUITE_P(
    WindowsRunOut, LeakSlow,
    ::testing::Values(FinishedRun{"no_breadcrumb",
                                  "no-ready",
                                  101,
                                  {"brain child never signalled ready (no brain.ready breadcrumb)",
                                   "brain child never signalled ready"}},
                      FinishedRun{"no_respawn",
                                  "no-respawn",
                                  101,
                                  {"supervisor did not respawn the brain after it was killed",
                                   "supervisor did not respawn the brain"}},
                      FinishedRun{"breadcrumb_keeps_the_killed_pid",
                                  "same-pid",
                                  101,
                                  {"supervisor did not respawn the brain after it was killed",
                                   "supervisor did not respawn the brain"}}),
    [](const ::testing::TestParamInfo<FinishedRun>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
