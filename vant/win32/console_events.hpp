// Console events for the Windows broker: Ctrl-C, Ctrl-Break and the close,
// logoff and shutdown events stop it as SIGINT and SIGTERM stop the POSIX
// broker. A closing console is held up for a grace period, so the broker
// can stop its brains before Windows ends the process.
#pragma once

#include <windows.h>

#include "vant/win32/owned_handle.hpp"

namespace vant {

// Installs the console handler for its lifetime (one instance at a time)
// and, on destruction, tells a waiting handler that the broker is done.
class ConsoleEvents {
 public:
  ConsoleEvents();
  ConsoleEvents(const ConsoleEvents&) = delete;
  ConsoleEvents& operator=(const ConsoleEvents&) = delete;
  ~ConsoleEvents();

  bool valid() const noexcept { return stop_.valid() && done_.valid(); }
  // Signalled once any console event has arrived.
  HANDLE stop() const noexcept { return stop_.get(); }

 private:
  OwnedHandle stop_;
  OwnedHandle done_;
};

}  // namespace vant
