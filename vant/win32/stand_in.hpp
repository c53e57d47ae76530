// The Windows broker's stand-in under the broker-exit faults: a broker that
// is about to exit starts `vant daemon stand-in` (stand_in_main, in the same
// file) with a handle on itself and the listening instance of its status
// pipe, so the stand-in takes over the answers without a gap and publishes
// the breadcrumb once the broker is gone.
#pragma once

#include "vant/process_id.hpp"
#include "vant/stand_in.hpp"
#include "vant/vant_error.hpp"
#include "vant/win32/status_pipe.hpp"

namespace vant {

struct StandInPlan {
  StatusServer& server;  // the broker's status pipe; its listening instance goes to the stand-in
  Pid brain;             // the brain that outlives the broker
  unsigned generation;
  bool publish;      // false under no-ready: the breadcrumb is never written
  bool await_probe;  // the breadcrumb waits for a probe (stand_in_hold)
};

// Starts the stand-in; returns once it runs. Only the handles named on its
// command line are inherited: the caller makes its other inheritable
// handles (the home directory, the notification pipe) private first.
Outcome<void> start_stand_in(const StandInPlan& plan);

}  // namespace vant
