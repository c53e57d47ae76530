// Process accounting: every process a test starts through spawn(), and every
// descendant of it, belongs to that test's account, whatever becomes of its
// parent (a double fork, a new session or process group, a parent that
// ended). When the test is over, the account names what is still running and
// ends it.
//
// POSIX: the process is made a child subreaper, so orphans of its
// descendants become its own children (and are reaped, see reaper.cpp); each
// process spawn() starts gets the marker ACCOUNT_VARIABLE=<run>.<test> in its
// environment, which its descendants inherit, and an account finds its
// processes by reading the environments of the user's processes. A process
// that clears or replaces its environment before it starts a program is no
// longer found by its marker; while it stays in the runner's tree its
// orphans still come to the runner and are reaped.
//
// Windows: each account is a job object, nested in the runner's
// kill-on-close job; spawn() puts each child of the account into it before
// the child runs, and the job refuses breakaway, so every descendant is a
// member whatever its parent. The job's process list names the account's
// processes; ending them terminates the job.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// The environment variable that carries the marker.
inline constexpr const char* ACCOUNT_VARIABLE = "TESTRUN_ACCOUNT";

// A process found in an account, as far as the system tells: its program
// (the executable's path, or its name) and its command line, the arguments
// joined by spaces; either may be empty when the system does not say.
struct AccountedProcess {
  std::uint32_t pid = 0;
  std::string program;
  std::string command_line;
  friend bool operator==(const AccountedProcess&, const AccountedProcess&) = default;
};

// How a run accounts for its tests' processes (TESTRUN_ACCOUNTING). POSIX:
// `cgroup`: each account is a cgroup v2 that its children are born in;
// `marker`: the environment marker and the orphans the subreaper brings;
// `automatic`: cgroups where this process may make them, else the marker.
// Windows: always job objects, whatever is asked.
enum class AccountingWay { automatic, cgroup, marker };

// Turns accounting on for this process, once (a later call returns the
// first one's answer): POSIX: the process becomes a child subreaper, picks
// the run's marker (this process's id and a random nonce) and, unless the
// marker was asked for, makes the run's cgroup below its own. Call while the
// process is single-threaded, before install_interrupt_cleanup(), so the
// sentinel learns the run's marker and cgroup. An error where the system
// cannot account, or (`cgroup`) cannot make a cgroup: it names the path and
// the system's error.
Result<void> enable_process_accounting(AccountingWay asked);

// The same with AccountingWay::automatic; whether accounting is on.
bool enable_process_accounting() noexcept;

// Whether enable_process_accounting() has turned accounting on.
bool process_accounting_enabled() noexcept;

// Whether the run's accounts are cgroups (POSIX), as far as they could be made.
bool process_accounting_uses_cgroups() noexcept;

// The processes of one test. Move-only; destroying it ends nothing (the
// runner calls end_all() when the test is over). Without accounting
// switched on it finds nothing.
class ProcessAccount {
 public:
  ProcessAccount();
  ProcessAccount(ProcessAccount&& other) noexcept = default;
  ProcessAccount& operator=(ProcessAccount&& other) noexcept = default;
  ProcessAccount(const ProcessAccount&) = delete;
  ProcessAccount& operator=(const ProcessAccount&) = delete;
  ~ProcessAccount() = default;

  // The environment value spawn() gives the account's processes; empty when
  // accounting is off.
  const std::string& marker() const noexcept { return marker_; }

  // The account's own OS object, or null: Win32: its job object, which
  // every process spawn() starts for it joins before it runs (and with it
  // every descendant, whatever becomes of its parent; breakaway is refused);
  // POSIX: null.
  void* native_job() const noexcept { return native_.get(); }

  // A variable spawn() sets for every process it starts in this account,
  // before the command's own settings (which win where they name the same
  // variable): how a test's processes learn which attempt they belong to.
  // Set whether or not accounting is on.
  void set_child_variable(std::string name, std::string value);
  const std::vector<std::pair<std::string, std::string>>& child_variables() const noexcept {
    return child_variables_;
  }

  // spawn() starts a child in this account. An account in which nothing
  // was ever started has no processes, and is never searched for any.
  void note_spawn() const noexcept;

  // The account's processes that are still running, by pid.
  std::vector<AccountedProcess> live() const;

  // Ends every running process of the account: first it gives them up to
  // `settle` to end on their own (a daemon's children that die with it take
  // a moment after the daemon was stopped); then whatever still runs gets a
  // polite request (POSIX: SIGTERM), and a forced end (SIGKILL) after
  // `grace`; processes started meanwhile are ended too. A process gone by
  // then is not an error. Returns the processes still running after
  // `settle`: those it had to end.
  std::vector<AccountedProcess> end_all(std::chrono::milliseconds grace,
                                        std::chrono::milliseconds settle = std::chrono::milliseconds(0));

 private:
  std::string marker_;
  std::unique_ptr<std::atomic<bool>> used_;  // null when accounting is off
  std::shared_ptr<void> native_;
  std::vector<std::pair<std::string, std::string>> child_variables_;
};

// Makes `account` the calling thread's current account for its lifetime:
// spawn() on this thread marks each child as the account's. Restores the
// previous one at the end. The account must outlive the scope.
class AccountScope {
 public:
  explicit AccountScope(const ProcessAccount& account) noexcept;
  ~AccountScope();
  AccountScope(const AccountScope&) = delete;
  AccountScope& operator=(const AccountScope&) = delete;

 private:
  const ProcessAccount* previous_;
};

// The calling thread's current account, or null.
const ProcessAccount* current_process_account() noexcept;

// Ends every running process that carries the run's marker, of any account
// (the end-of-run and interrupt clean-ups). Returns what it found.
std::vector<AccountedProcess> end_all_accounted(std::chrono::milliseconds grace);

}  // namespace platform
