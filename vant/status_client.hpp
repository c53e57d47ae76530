// `vant daemon status`: asks the broker of VANT_HOME over its control channel
// and prints "daemon: running (broker B, brain P)" (exit 0) or
// "daemon: not running" (exit 3). It always ends by itself within about a
// second, also when the broker accepts and never answers.
#pragma once

#include <chrono>

#include "vant/fault_set.hpp"

namespace vant {

// The whole exchange (connect and answer) must fit in this.
inline constexpr auto STATUS_TIMEOUT = std::chrono::milliseconds(1000);

int status_main(const FaultSet& faults);

}  // namespace vant
