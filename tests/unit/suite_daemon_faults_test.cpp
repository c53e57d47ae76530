// Daemon faults that make a scenario run a brain wait out, against the
// bundled daemon with the wait shortened: each still ends in its own failure,
// after the kills and terminations that belong to it, and leaves no process.
#include <gtest/gtest.h>

#include <chrono>

#include "suite_daemon_support.hpp"

namespace {

using namespace std::chrono_literals;
using suite_daemon::FaultRow;

// Long enough for a brain to come up on a loaded machine under a sanitizer,
// short enough that running it out costs seconds.
constexpr brain_split::Clock::duration SHORT_WINDOW = 4s;

class SuiteDaemonWindowFault : public testing::TestWithParam<FaultRow> {};

TEST_P(SuiteDaemonWindowFault, EndsInItsFailure) { suite_daemon::run_fault_rows({GetParam()}, SHORT_WINDOW); }

INSTANTIATE_TEST_SUITE_P(ShortWindow, SuiteDaemonWindowFault,
                         testing::ValuesIn(suite_daemon::window_fault_rows()),
                         [](const testing::TestParamInfo<FaultRow>& row_info) {
                           return suite_daemon::row_test_name(row_info.param);
                         });

}  // namespace
