// Console events for the Windows broker: Ctrl-C, Ctrl-Break and the close,
// logoff and shutdown events stop it as SIGINT and SIGTERM stop the POSIX
// broker. A closing console is held up for a grace period, so the broker
// can stop its brains before Windows ends the process.
#pragma once

#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"

namespace vant {

using platform::win32::UniqueHandle;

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
  UniqueHandle stop_;
  UniqueHandle done_;
};

}  // namespace vant
