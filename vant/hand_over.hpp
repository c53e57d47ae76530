// `vant daemon stand-in` (internal, Windows): the broker's stand-in under
// the broker-exit faults where a process cannot fork. Started by a broker
// that is about to exit, it waits until that broker has exited, then
// publishes the brain's breadcrumb, so a reader of brain.ready always finds
// the broker already gone; it answers status probes ("running") from then
// until it has answered the first probe that came after the publication.
// On POSIX the broker forks its stand-in instead and this command is refused.
#pragma once

#include <span>
#include <string>

namespace vant {

// Arguments after "daemon stand-in": --broker-handle N --broker P --brain P
// --generation G [--no-breadcrumb]. Returns the exit status.
int stand_in_main(std::span<const std::string> args);

}  // namespace vant
