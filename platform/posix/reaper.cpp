#include "platform/posix/reaper.hpp"

#include "platform/posix/cleanup_registry.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::posix {
namespace {

// Polling (rather than SIGCHLD) keeps the process's signal handling untouched.
constexpr auto REAP_POLL = std::chrono::milliseconds(50);

class Reaper {
 public:
  void add(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    wake_.notify_one();
  }

 private:
  [[noreturn]] void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !pids_.empty(); });
      std::erase_if(pids_, [](pid_t pid) {
        int status = 0;
        const pid_t got = reap_registered_child(pid, &status, WNOHANG);
        // Gone (reaped now) or no longer ours to wait for (ECHILD): drop it.
        return got == pid || (got < 0 && errno != EINTR);
      });
      if (!pids_.empty()) wake_.wait_for(lock, REAP_POLL);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pid_t> pids_;
  bool started_ = false;
};

}  // namespace

void reap_in_background(pid_t pid) noexcept {
  // Never destroyed: the thread may outlive static destruction at exit.
  static Reaper* const reaper = new Reaper;
  try {
    reaper->add(pid);
  } catch (...) {
    // Out of memory or no thread: the child stays a zombie until we exit.
  }
}

}  // namespace platform::posix
