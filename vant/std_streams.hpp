// Standard streams of every vant process: making sure the three exist before
// anything else is opened, and writing whole messages to them.
#pragma once

#include <string_view>

namespace vant {

// POSIX: opens /dev/null on each of descriptors 0-2 that is closed, so no
// descriptor of the process's own (the home, the lock, a socket) lands there,
// where a brain's /dev/null would overwrite it and any message meant for
// standard error would be written into it. Must run before the process opens
// anything else. False when that is impossible.
bool fill_closed_std_streams() noexcept;

// One write each, so that concurrent writers on a shared stream do not
// interleave; errors are ignored (nobody is left to tell).
void write_stdout(std::string_view text) noexcept;
void write_stderr(std::string_view text) noexcept;

}  // namespace vant
