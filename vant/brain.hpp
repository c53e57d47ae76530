// The brain: `vant daemon brain` (internal), started by the broker's
// supervisor. It announces itself in brain.ready, tells the broker it is up,
// then idles until it is killed or its home disappears.
#pragma once

#include <span>
#include <string>

namespace vant {

// Arguments after "daemon brain": --home-fd N --notify-fd N --generation G
// [--no-breadcrumb]. Returns the exit status.
int brain_main(std::span<const std::string> args);

}  // namespace vant
