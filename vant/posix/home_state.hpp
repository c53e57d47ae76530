// The POSIX side of Home: the opened home directory, through which every
// file of the daemon is reached (openat and friends), and the broker's lock.
#pragma once

#include <sys/types.h>

#include "vant/home_dir.hpp"
#include "vant/posix/owned_fd.hpp"

namespace vant {

struct Home::State {
  OwnedFd dir;
  dev_t device = 0;
  ino_t inode = 0;
};

// The home's directory descriptor.
inline int home_fd(const Home& home) noexcept { return home.state().dir.get(); }

// Takes the exclusive lock of the home (daemon.lock, flock). Held as long as
// the returned descriptor (or a forked copy) stays open. Another holder is a
// runtime failure.
Outcome<OwnedFd> lock_home(const Home& home);

}  // namespace vant
