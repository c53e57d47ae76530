// The broker's stand-in under the broker-exit faults: a process that a
// broker about to exit leaves its status channel to (POSIX: forked, with the
// listening socket; Windows: `vant daemon stand-in`, internal, with the
// listening status pipe instance). It answers status probes ("running")
// while the broker exits, and publishes the brain's breadcrumb only once the
// broker has exited, so a reader of brain.ready always finds the broker
// gone. The breadcrumb goes out with the first probe that comes after the
// broker's exit, written while that probe still waits for its answer
// ("running"), or after stand_in_hold when no probe comes; from then on the
// stand-in answers nothing and leaves. So in a loop that probes, then reads
// the breadcrumb, every probe before the read that finds the fresh brain
// says running and every probe after it does not, whatever the volume
// records of file access: the stand-in learns of the read from the order
// of the probes, not from the file. (No-ready: nothing is published, and
// the stand-in answers until the home is removed.)
#pragma once

#include <chrono>
#include <span>
#include <string>

namespace vant {

// After the broker's exit, how long the breadcrumb waits for a probe when
// the scenario probes while it waits for the brain (a respawn: the broker
// answered probes just before it left); at once otherwise.
inline constexpr auto STAND_IN_PROBE_HOLD = std::chrono::milliseconds(2000);
inline constexpr std::chrono::milliseconds stand_in_hold(bool await_probe) {
  return await_probe ? STAND_IN_PROBE_HOLD : std::chrono::milliseconds(0);
}

// Arguments after "daemon stand-in": --broker-handle N --pipe-handle N
// --broker P --brain P --generation G [--no-breadcrumb]. Returns the exit status.
int stand_in_main(std::span<const std::string> args);

}  // namespace vant
