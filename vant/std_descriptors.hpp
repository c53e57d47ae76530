// Standard descriptors of every vant process. A process started with one of
// 0-2 closed would otherwise get its first own descriptor (the home, the
// lock, a socket) there, where a brain's /dev/null would overwrite it and
// any message meant for standard error would be written into it.
#pragma once

namespace vant {

// Opens /dev/null on each of descriptors 0-2 that is closed. Must run before
// the process opens anything else. False when /dev/null cannot be opened.
bool fill_closed_std_descriptors() noexcept;

}  // namespace vant
