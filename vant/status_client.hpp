// `vant daemon status`: asks the broker of VANT_HOME over its control channel
// and prints "daemon: running (broker B, brain P)" (exit 0) or
// "daemon: not running" (exit 3). It always ends by itself within about a
// second, also when the broker accepts and never answers (under
// status-hang-after-brain-death it waits for an answer up to
// STATUS_HANG_LIMIT instead).
#pragma once

#include <chrono>

#include "vant/fault_set.hpp"

namespace vant {

// The whole exchange (connect and answer) must fit in this.
inline constexpr auto STATUS_TIMEOUT = std::chrono::milliseconds(1000);
// status-hang-after-brain-death: how long status waits for an answer that
// the broker holds back, so that even a harness that fails to end it does
// not keep it for ever.
inline constexpr auto STATUS_HANG_LIMIT = std::chrono::milliseconds(300'000);

int status_main(const FaultSet& faults);

}  // namespace vant
