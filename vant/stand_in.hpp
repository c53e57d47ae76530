// `vant daemon stand-in` (internal, Windows): the broker's stand-in under
// the broker-exit faults where a process cannot fork. Started by a broker
// that is about to exit, with the broker's listening status pipe instance,
// it waits until that broker has exited, then publishes the brain's
// breadcrumb, so a reader of brain.ready always finds the broker already
// gone; it answers status probes ("running") until that breadcrumb has been
// read, so the answer cannot vanish between two probes of the respawn
// window. On POSIX the broker forks its stand-in instead and this command
// is refused.
#pragma once

#include <span>
#include <string>

namespace vant {

// Arguments after "daemon stand-in": --broker-handle N --pipe-handle N
// --broker P --brain P --generation G [--no-breadcrumb]. Returns the exit status.
int stand_in_main(std::span<const std::string> args);

}  // namespace vant
