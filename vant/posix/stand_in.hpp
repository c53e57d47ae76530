// The broker's stand-in under the broker-exit faults: a process forked by a
// broker that is about to exit, answering status on the inherited control
// socket and publishing the brain's breadcrumb as stand_in.hpp describes.
// The `vant daemon stand-in` command is refused here: no process starts it.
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
  bool publish;      // false under no-ready: the breadcrumb is never written
  bool await_probe;  // the breadcrumb waits for a probe (stand_in_hold)
};

// Forks the stand-in. In the broker it returns once the stand-in exists; the
// stand-in itself never returns from it.
Outcome<void> start_stand_in(const StandInPlan& plan, const sigset_t& child_mask);

}  // namespace vant
