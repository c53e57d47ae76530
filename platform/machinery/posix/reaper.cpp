#include "platform/machinery/posix/reaper.hpp"

#include "platform/machinery/posix/accounting_scan.hpp"
#include "platform/machinery/posix/cleanup_registry.hpp"

#include <sys/wait.h>

#include <algorithm>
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
    start();
  }

  void reap_orphans() {
    std::lock_guard lock(mutex_);
    orphans_ = true;
    start();
  }

 private:
  // Mutex held.
  void start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait(lock, [this] { return stopping_ || !pids_.empty() || orphans_; });
      std::erase_if(pids_, [](pid_t pid) {
        int status = 0;
        const pid_t got = reap_registered_child(pid, &status, WNOHANG);
        // Gone (reaped now) or no longer ours to wait for (ECHILD): drop it.
        return got == pid || (got < 0 && errno != EINTR);
      });
      if (orphans_) reap_adopted_orphans();
      if ((!pids_.empty() || orphans_) && !stopping_) wake_.wait_for(lock, REAP_POLL);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<pid_t> pids_;
  bool stopping_ = false;
  bool orphans_ = false;
  std::thread thread_;
};

Reaper& reaper() {
  // The cleanup registry it reaps through is never destroyed, so joining the
  // thread at exit cannot race its teardown.
  static Reaper instance;
  return instance;
}

// Reaps one ended child that is not listed; the registry lock is held, so no
// listed child can be unlisted or a new one started meanwhile.
void reap_unlisted(const CleanupLock& lock, pid_t pid) {
  if (std::find(lock.children().begin(), lock.children().end(), pid) != lock.children().end()) return;
  int raw = 0;
  while (::waitpid(pid, &raw, WNOHANG) < 0 && errno == EINTR) {
  }
}

}  // namespace

void reap_in_background(pid_t pid) noexcept {
  try {
    reaper().add(pid);
  } catch (...) {
    // Out of memory or no thread: the child stays a zombie until we exit.
  }
}

void reap_adopted_orphans_in_background() noexcept {
  try {
    reaper().reap_orphans();
  } catch (...) {
    // Out of memory or no thread: orphans stay zombies until we exit.
  }
}

void reap_adopted_orphans() noexcept {
  try {
    const CleanupLock lock;
    // A live orphan without the run's marker is owned before it can end.
    note_adopted_orphans(lock.children());
    // The common case first, cheaply: ended children one by one, as long as
    // the first the system names is not a listed one.
    for (;;) {
      siginfo_t info{};
      if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        return;  // no children at all
      }
      if (info.si_pid == 0) return;  // none has ended
      const auto& listed = lock.children();
      if (std::find(listed.begin(), listed.end(), info.si_pid) != listed.end()) break;
      reap_unlisted(lock, info.si_pid);
    }
    // A listed child that has ended but is not yet reaped by its owner hides
    // the rest from waitid: the others are looked up one by one.
    for (const pid_t pid : ended_children()) reap_unlisted(lock, pid);
  } catch (...) {
    // Out of memory: the next round tries again.
  }
}

}  // namespace platform::posix
