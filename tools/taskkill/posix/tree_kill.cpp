// The POSIX tree killer: every member is stopped first (SIGSTOP) and the
// process table re-scanned until no new descendant appears, so a process that
// keeps forking cannot get a child past the kill.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/error.hpp"
#include "tools/taskkill/kill_reason.hpp"
#include "tools/taskkill/posix/proc_table.hpp"
#include "tools/taskkill/process_kill.hpp"

namespace taskkill {
namespace {

// A signal sent to one process: 0 when it was delivered, else errno.
struct Sent {
  ProcInfo process;
  int error = 0;
};

// How long one round waits for the processes it stopped to be seen stopped.
// A process in uninterruptible sleep stops only when it wakes; it cannot fork
// before that either, so the scan goes on after this bound.
constexpr auto STOP_SETTLE = std::chrono::seconds(2);
constexpr auto STOP_POLL = std::chrono::milliseconds(1);

// Whether `pid` is still the process that was found (pid plus start time),
// so that a pid reused by an unrelated process is never signalled.
bool same_process(const ProcInfo& known) {
  const auto now = read_proc(known.pid);
  return now && now->start_time == known.start_time && !now->is_dead();
}

int send(const ProcInfo& process, int signal) {
  if (!same_process(process)) return ESRCH;
  return ::kill(process.pid, signal) == 0 ? 0 : errno;
}

class TreeStopper {
 public:
  explicit TreeStopper(const ProcInfo& root) { stop(root); }

  // Stops descendants level by level until a scan finds nothing new.
  void stop_descendants() {
    for (;;) {
      wait_until_stopped();
      std::vector<ProcInfo> found = new_descendants();
      if (found.empty()) return;
      for (const auto& process : found) stop(process);
    }
  }

  // Members in discovery order: the root, then each level below it.
  const std::vector<ProcInfo>& members() const noexcept { return members_; }
  // Processes of the tree that could not be stopped (not ours to signal).
  const std::vector<Sent>& unstoppable() const noexcept { return unstoppable_; }

 private:
  void stop(const ProcInfo& process) {
    if (const int error = send(process, SIGSTOP); error != 0) {
      // Gone already, or not ours to stop: it will get no signal either.
      if (error != ESRCH) unstoppable_.push_back(Sent{process, error});
      return;
    }
    // The pid might have been reused between the check and the signal; a
    // stopped stranger is let go at once.
    if (!same_process(process)) {
      ::kill(process.pid, SIGCONT);
      return;
    }
    index_.emplace(process.pid, members_.size());
    members_.push_back(process);
    settling_.push_back(process);
  }

  void wait_until_stopped() {
    const auto deadline = std::chrono::steady_clock::now() + STOP_SETTLE;
    while (!settling_.empty() && std::chrono::steady_clock::now() < deadline) {
      std::erase_if(settling_, [](const ProcInfo& process) {
        const auto now = read_proc(process.pid);
        return !now || now->start_time != process.start_time || now->is_stopped() || now->is_dead();
      });
      if (!settling_.empty()) std::this_thread::sleep_for(STOP_POLL);
    }
    settling_.clear();
  }

  // Every listed process whose parent chain leads to a member, parents
  // before their children.
  std::vector<ProcInfo> new_descendants() {
    const pid_t self = ::getpid();
    std::unordered_map<pid_t, std::vector<ProcInfo>> children;
    for (const auto& process : scan_processes()) {
      if (process.pid != self && !index_.contains(process.pid) && !process.is_dead()) {
        children[process.ppid].push_back(process);
      }
    }
    std::vector<ProcInfo> found;
    std::vector<pid_t> parents;
    for (const auto& member : members_) parents.push_back(member.pid);
    std::unordered_set<pid_t> seen;
    while (!parents.empty()) {
      const pid_t parent = parents.back();
      parents.pop_back();
      const auto it = children.find(parent);
      if (it == children.end()) continue;
      for (const auto& child : it->second) {
        if (!seen.insert(child.pid).second) continue;
        found.push_back(child);
        parents.push_back(child.pid);
      }
    }
    return found;
  }

  std::vector<ProcInfo> members_;
  std::unordered_map<pid_t, std::size_t> index_;
  std::vector<ProcInfo> settling_;
  std::vector<Sent> unstoppable_;
};

Sent kill_one(const ProcInfo& root, bool force) { return Sent{root, send(root, force ? SIGKILL : SIGTERM)}; }

std::vector<Sent> kill_tree(const ProcInfo& root, bool force) {
  TreeStopper stopper(root);
  stopper.stop_descendants();

  std::vector<Sent> results;
  const auto& members = stopper.members();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    const int error = send(*it, force ? SIGKILL : SIGTERM);
    if (error == ESRCH) continue;  // ended on its own meanwhile
    results.push_back(Sent{*it, error});
  }
  // A stopped process acts on SIGTERM only once it runs again.
  if (!force) {
    for (const auto& member : members) send(member, SIGCONT);
  }
  const auto& unstoppable = stopper.unstoppable();
  results.insert(results.end(), unstoppable.begin(), unstoppable.end());
  return results;
}

KillResult to_result(const Sent& sent, bool force) {
  KillResult result;
  result.pid = static_cast<Pid>(sent.process.pid);
  result.parent = static_cast<Pid>(sent.process.ppid);
  if (sent.error != 0) {
    result.effect = KillEffect::failed;
    result.reason = kill_reason(platform::Error::from_os(sent.error));
  } else {
    result.effect = force ? KillEffect::terminated : KillEffect::signalled;
  }
  return result;
}

}  // namespace

bool is_protected(Pid pid) {
  // 0 and 1 are the kernel's and init.
  if (pid == 0 || pid == 1) return true;
  return pid <= static_cast<Pid>(std::numeric_limits<pid_t>::max()) &&
         is_self_or_ancestor(static_cast<pid_t>(pid));
}

std::vector<KillResult> kill_processes(Pid pid, bool force, bool tree) {
  // A larger id would turn negative and name a process group.
  if (pid > static_cast<Pid>(std::numeric_limits<pid_t>::max())) return {};
  const auto root = read_proc(static_cast<pid_t>(pid));
  if (!root || root->is_dead()) return {};
  std::vector<Sent> sent;
  if (tree) {
    sent = kill_tree(*root, force);
  } else if (auto one = kill_one(*root, force); one.error != ESRCH) {
    sent.push_back(one);
  }
  std::vector<KillResult> results;
  for (const auto& one : sent) results.push_back(to_result(one, force));
  return results;
}

}  // namespace taskkill
