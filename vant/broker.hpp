// The broker: `vant daemon run`, the always-up anchor. It owns the home lock
// and the control socket, supervises the brain and answers status probes; it
// exits only on SIGTERM/SIGINT, when its home disappears, or under a
// broker-exit fault. Silent on its normal path: its output is the suite's.
#pragma once

#include "vant/fault_set.hpp"

namespace vant {

// Runs the broker until it stops; returns the exit status.
int broker_main(const FaultSet& faults);

}  // namespace vant
