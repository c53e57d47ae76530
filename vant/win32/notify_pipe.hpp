// The brains' "I am up" channel on Windows: an inbound named pipe that the
// broker reads with overlapped I/O; every brain inherits its one write
// handle (the POSIX broker uses a plain pipe).
#pragma once

#include <memory>
#include <string>

#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"
#include "vant/vant_error.hpp"

namespace vant {

using platform::win32::UniqueFileHandle;
using platform::win32::UniqueHandle;

class NotifyPipe {
 public:
  // The pipe with its first read started.
  static Outcome<std::unique_ptr<NotifyPipe>> create();
  NotifyPipe(const NotifyPipe&) = delete;
  NotifyPipe& operator=(const NotifyPipe&) = delete;
  // Cancels the pending read and waits until it has let go of the buffer.
  ~NotifyPipe();

  // Signalled when bytes have arrived.
  HANDLE event() const noexcept { return event_.get(); }
  // Inheritable.
  HANDLE write_end() const noexcept { return write_.get(); }
  // After the event fired: the bytes that arrived; the next read is started.
  std::string take();

 private:
  NotifyPipe() = default;
  bool start_read();

  UniqueFileHandle read_;
  UniqueFileHandle write_;
  UniqueHandle event_;
  OVERLAPPED overlapped_{};
  char buffer_[256];
};

}  // namespace vant
