// Per-thread output capture. std::cout, std::cerr and std::clog write through
// a thread-aware stream buffer: into the calling thread's capture buffer when
// it has one, else straight (unbuffered) to the real standard stream.
// printf, direct writes to fds 1 and 2 and child processes are not captured.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

class CaptureBuffer {
 public:
  void append(std::string_view bytes);
  // A copy of everything captured so far.
  std::string contents() const;
  // The same copy, but only when the lock is free right now (nothing when it
  // is held): for the terminate path, which must never wait.
  std::optional<std::string> try_contents() const;

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

// Installs the thread-aware stream buffers on std::cout/cerr/clog (once per
// process; later calls do nothing).
void install_stream_capture();

// Makes `buffer` the calling thread's capture (nullptr ends capturing);
// returns the previous one. The capture does not own the buffer: the caller
// keeps it alive until the thread's capture is set to something else, which
// lets a test's buffer live on its worker's stack. Nothing here allocates or
// registers a thread exit handler, so a worker pays nothing for capture
// beyond the bytes it prints.
CaptureBuffer* set_thread_capture(CaptureBuffer* buffer) noexcept;
CaptureBuffer* current_thread_capture() noexcept;
// Ends the calling thread's capture and hands its buffer over (nullptr when
// it had none): later prints of the thread reach the real stream.
CaptureBuffer* take_thread_capture() noexcept;

// Appends to the calling thread's capture, or writes to standard error when
// it has none. Panic reports go through here.
void write_to_capture_or_stderr(std::string_view bytes);

}  // namespace runner
