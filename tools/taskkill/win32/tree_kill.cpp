// The Windows tree killer. Every member of the tree goes into one job object
// and is suspended as soon as it is found; the Toolhelp snapshot is re-read
// until it shows no new member and the job holds no process the snapshot does
// not show. Only then does one TerminateJobObject end the whole tree. A child
// started by a member already in the job is in the job from its first
// instruction, and a suspended member starts no more children, so the kill
// meets a tree that no longer changes. Waiting for the job's count matters
// under Wine: a process still being started counts in its job before any
// snapshot lists it, and one ended in that state (or whose parent is ended
// while it starts) can hang half-started for good, out of every Windows
// tool's reach. A member the job refuses (it sits in another job that cannot
// nest ours) is terminated right away and waited for instead, so the next
// scan sees every child it managed to start.
// Without /F the system tool would ask a process's windows to close; the
// programs this tool is used on are console programs without windows, so it
// ends them in either case.
#include <chrono>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/win32/job_object.hpp"
#include "platform/win32/windows.hpp"
#include "tools/taskkill/process_kill.hpp"
#include "tools/taskkill/win32/process_table.hpp"

namespace taskkill {
namespace {

// Exit code of every process this tool ends.
constexpr UINT KILLED_EXIT_CODE = 1;
// How long the tool waits for the processes it ended to be gone, in total.
constexpr DWORD END_WAIT_MS = 10'000;
// Bounds the kill rounds should a member refuse to end and keep starting children.
constexpr int MAX_ROUNDS = 50;
// How long the tool waits, in total, for processes the job counts but no
// snapshot shows yet (children being started) to show up, and how often it
// looks again meanwhile.
constexpr auto SETTLE_LIMIT = std::chrono::seconds(10);
constexpr DWORD SETTLE_POLL_MS = 5;

struct Member {
  OpenedProcess process;
  bool in_job = false;
  DWORD error = 0;    // of the termination; 0 when it succeeded
  bool done = false;  // termination attempted
  bool ended_by_itself = false;
};

KillResult to_result(const OpenedProcess& process, DWORD error) {
  KillResult result;
  result.pid = process.pid;
  result.parent = process.parent;
  if (error != 0) {
    result.effect = KillEffect::failed;
    result.reason = error_text(error);
  }
  return result;
}

// Waits, within one shared deadline, until every given process has ended.
void wait_until_ended(const std::vector<Member>& members) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(END_WAIT_MS);
  for (const auto& member : members) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ::WaitForSingleObject(member.process.handle.get(),
                          left.count() > 0 ? static_cast<DWORD>(left.count()) : 0);
  }
}

class TreeCollector {
 public:
  explicit TreeCollector(OpenedProcess root) { admit(std::move(root), false); }

  // Collects and ends the tree, round after round, until a scan made after
  // the end finds no new member and the job is empty. A member that was
  // inside CreateProcess when it was suspended may still bring a child into
  // the job; such a child is ended in a further round once it runs.
  void kill() {
    const auto deadline = std::chrono::steady_clock::now() + SETTLE_LIMIT;
    for (int round = 0; round < MAX_ROUNDS; ++round) {
      settle(deadline);
      terminate();
      const bool grew = scan();
      if (!grew && (job_.active_processes() == 0 || std::chrono::steady_clock::now() >= deadline)) return;
    }
    // The members the last scan found.
    terminate();
  }

  // Deepest first (the reverse of discovery), the root last; then the
  // processes of the tree that could not be opened.
  std::vector<KillResult> results() const {
    std::vector<KillResult> out;
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
      if (!it->ended_by_itself) out.push_back(to_result(it->process, it->error));
    }
    out.insert(out.end(), unreachable_.begin(), unreachable_.end());
    return out;
  }

 private:
  // Scans until a scan finds no new member and the job holds no process
  // beyond the members seen alive, or until `deadline`: a process still being
  // started is left to finish starting (its parent is suspended and starts no
  // other), so that it is ended as a whole process.
  void settle(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (scan()) continue;
      if (job_.active_processes() <= live_members_in_job()) return;
      if (std::chrono::steady_clock::now() >= deadline) return;
      ::Sleep(SETTLE_POLL_MS);
    }
  }

  std::size_t live_members_in_job() const {
    std::size_t live = 0;
    for (const auto& member : members_) {
      live += member.in_job && !member.done && !has_ended(member.process.handle.get()) ? 1u : 0u;
    }
    return live;
  }

  // Ends the members not ended yet: the job at once (those outside it were
  // ended when found), then waits for them to be gone.
  void terminate() {
    for (auto& member : members_) {
      if (!member.done) member.ended_by_itself = has_ended(member.process.handle.get());
    }
    const auto ended = job_.terminate(KILLED_EXIT_CODE);
    const DWORD job_error =
        ended ? 0 : static_cast<DWORD>(ended.error().os_code().value_or(ERROR_INVALID_HANDLE));
    for (auto& member : members_) {
      if (member.done) continue;
      member.done = true;
      member.error = job_error;
      // A job that would not end its processes: each one alone.
      if (job_error != 0 && ::TerminateProcess(member.process.handle.get(), KILLED_EXIT_CODE))
        member.error = 0;
      // One that could not be ended runs on as it was.
      if (member.error != 0) resume(member.process.handle.get());
    }
    wait_until_ended(members_);
  }

  // Adds a member: into the job and suspended, or, when the job refuses it,
  // ended at once.
  void admit(OpenedProcess process, bool in_job) {
    Member member;
    const HANDLE handle = process.handle.get();
    if (in_job || job_.assign(handle)) {
      member.in_job = true;
      suspend(handle);
    } else {
      member.done = true;
      member.error = ::TerminateProcess(handle, KILLED_EXIT_CODE) ? 0 : ::GetLastError();
      ::WaitForSingleObject(handle, END_WAIT_MS);
    }
    index_.emplace(process.pid, members_.size());
    member.process = std::move(process);
    members_.push_back(std::move(member));
  }

  // One snapshot: adds the processes whose parent is a member; true when
  // there were any.
  bool scan() {
    const Pid self = ::GetCurrentProcessId();
    const auto entries = snapshot_processes();
    // Read after the snapshot, so that every listed process that was in the
    // job by then is in this list unless it has ended.
    const auto in_job = job_.process_ids();
    bool any = false;
    // Children may be listed before their parents: go over the list again
    // until it yields no new member.
    for (bool found = true; found;) {
      found = false;
      for (const auto& entry : entries) {
        // A process in the job descends from a member, even when its own
        // parent ended before it was found.
        const bool joined = in_job.contains(entry.pid);
        if (entry.pid == self || index_.contains(entry.pid) || unreachable_ids_.contains(entry.pid) ||
            (!joined && !index_.contains(entry.parent))) {
          continue;
        }
        auto opened = open_process(entry.pid, entry.parent, Access::kill);
        if (!opened) {
          // Gone since the snapshot, or not ours to end.
          if (opened.error() != ERROR_INVALID_PARAMETER) {
            unreachable_ids_.insert(entry.pid);
            unreachable_.push_back(
                KillResult{entry.pid, entry.parent, KillEffect::failed, error_text(opened.error())});
          }
          continue;
        }
        if (has_ended(opened->handle.get())) continue;
        // The parent must be a member that is older than the child; else the
        // id was reused and this is a stranger.
        const auto parent = index_.find(opened->parent);
        if (!joined &&
            (parent == index_.end() || opened->created < members_[parent->second].process.created)) {
          continue;
        }
        admit(std::move(*opened), joined);
        any = found = true;
      }
    }
    return any;
  }

  // Without a job every member is ended on its own.
  platform::win32::Job job_ = platform::win32::Job::create_kill_on_close().value_or(platform::win32::Job());
  std::vector<Member> members_;
  std::unordered_map<Pid, std::size_t> index_;
  std::vector<KillResult> unreachable_;
  std::unordered_set<Pid> unreachable_ids_;
};

Pid listed_parent(Pid pid) {
  for (const auto& entry : snapshot_processes()) {
    if (entry.pid == pid) return entry.parent;
  }
  return 0;
}

}  // namespace

std::vector<KillResult> kill_processes(Pid pid, bool /*force*/, bool tree) {
  auto root = open_process(pid, listed_parent(pid), Access::kill);
  if (!root) {
    if (root.error() == ERROR_INVALID_PARAMETER) return {};
    return {KillResult{pid, listed_parent(pid), KillEffect::failed, error_text(root.error())}};
  }
  if (has_ended(root->handle.get())) return {};
  if (!tree) {
    const DWORD error = ::TerminateProcess(root->handle.get(), KILLED_EXIT_CODE) ? 0 : ::GetLastError();
    ::WaitForSingleObject(root->handle.get(), END_WAIT_MS);
    return {to_result(*root, error)};
  }
  TreeCollector collector(std::move(*root));
  collector.kill();
  return collector.results();
}

}  // namespace taskkill
