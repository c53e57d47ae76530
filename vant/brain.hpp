// The brain: `vant daemon brain` (internal), started by the broker's
// supervisor. It announces itself in brain.ready (or, as the standby, gets
// that announcement ready for the broker to publish), tells the broker it is
// up, then idles until it is killed or its home disappears.
#pragma once

#include <chrono>
#include <span>
#include <string>

namespace vant {

// brain-outlives-broker-kill: how long a brain lives, whatever happens to
// its broker and its home, unless it is ended.
inline constexpr auto ORPHAN_LIFETIME = std::chrono::seconds(60);

// Arguments after "daemon brain": --home-fd N --notify-fd N --generation G
// [--no-breadcrumb | --standby]. A standby writes its breadcrumb to its own
// temporary file only and leaves publishing it to the broker. Returns the
// exit status.
int brain_main(std::span<const std::string> args);

}  // namespace vant
