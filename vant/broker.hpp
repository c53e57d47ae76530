// The broker: `vant daemon run`, the always-up anchor. It owns the home lock
// and the status channel (a socket in the home on POSIX, a named pipe on
// Windows), supervises the brain and answers status probes; it exits only on
// SIGTERM/SIGINT (Windows: Ctrl-C, Ctrl-Break and console close events),
// when its home disappears, or under a broker-exit fault. Each OS backend
// runs its own event loop (posix/broker.cpp, win32/broker.cpp) around the
// portable supervisor. Silent on its normal path: its output is the suite's.
#pragma once

#include "vant/fault_set.hpp"

namespace vant {

// Runs the broker until it stops; returns the exit status.
int broker_main(const FaultSet& faults);

}  // namespace vant
