// The broker's stand-in under the broker-exit faults: a process forked by a
// broker that is about to exit. It waits until the broker has exited, then
// publishes the brain's breadcrumb, so a reader of brain.ready always finds
// the broker already gone; and it keeps answering status ("running") on the
// inherited control socket until that breadcrumb has been opened by a reader,
// so the answer cannot vanish between two probes of the respawn window. The
// `vant daemon stand-in` command is refused here: no process starts it.
#pragma once

#include <signal.h>

#include "vant/home_dir.hpp"
#include "vant/stand_in.hpp"
#include "vant/vant_error.hpp"

namespace vant {

struct StandInPlan {
  const Home& home;
  int listener;  // the broker's listening control socket
  Pid brain;     // the brain that outlives the broker
  unsigned generation;
  bool publish;  // false under no-ready: the breadcrumb is never written
};

// Forks the stand-in. In the broker it returns once the stand-in exists; the
// stand-in itself never returns from it.
Outcome<void> start_stand_in(const StandInPlan& plan, const sigset_t& child_mask);

}  // namespace vant
