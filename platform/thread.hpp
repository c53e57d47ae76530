// Named threads with a chosen stack size, OS thread ids and the number of
// hardware threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "platform/error.hpp"

namespace platform {

// The OS id of the calling thread (Linux: gettid; Win32: GetCurrentThreadId).
std::uint64_t current_thread_os_id() noexcept;

// Hardware threads available to the process; 0 when unknown.
unsigned hardware_threads() noexcept;

// Sets the calling thread's OS name (truncated to what the OS allows).
void set_current_thread_os_name(const std::string& name) noexcept;

// A joinable OS thread. Move-only. An exception that escapes the body is
// caught on the thread and handed to join(). Destroying a thread that was not
// joined detaches it.
class Thread {
 public:
  // Starts `body` on a new thread whose OS name is `name` (truncated) and
  // whose stack is `stack_size` bytes. When the system refuses more threads
  // for now, the error kind is ErrorKind::would_block.
  [[nodiscard]] static Result<Thread> start(const std::string& name, std::size_t stack_size,
                                            std::function<void()> body);

  Thread() = default;
  Thread(Thread&&) noexcept;
  Thread& operator=(Thread&&) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();

  bool joinable() const noexcept { return state_ != nullptr; }
  // Waits for the thread; returns the exception that escaped its body, if any.
  [[nodiscard]] std::exception_ptr join();

  struct State;  // backend-defined

 private:
  explicit Thread(State* state) noexcept : state_(state) {}
  State* state_ = nullptr;
};

}  // namespace platform
