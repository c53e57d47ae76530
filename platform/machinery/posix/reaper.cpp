#include "platform/machinery/posix/reaper.hpp"

#include "platform/machinery/posix/cleanup_registry.hpp"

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

// Owns its thread: started on first use, stopped and joined when the process
// ends normally (exit paths that skip static destructors end the thread with
// the process).
class Reaper {
 public:
  ~Reaper() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void add(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait(lock, [this] { return stopping_ || !pids_.empty(); });
      std::erase_if(pids_, [](pid_t pid) {
        int status = 0;
        const pid_t got = reap_registered_child(pid, &status, WNOHANG);
        // Gone (reaped now) or no longer ours to wait for (ECHILD): drop it.
        return got == pid || (got < 0 && errno != EINTR);
      });
      if (!pids_.empty() && !stopping_) wake_.wait_for(lock, REAP_POLL);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pid_t> pids_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

void reap_in_background(pid_t pid) noexcept {
  // The cleanup registry it reaps through is never destroyed, so joining the
  // thread at exit cannot race its teardown.
  static Reaper reaper;
  try {
    reaper.add(pid);
  } catch (...) {
    // Out of memory or no thread: the child stays a zombie until we exit.
  }
}

}  // namespace platform::posix
