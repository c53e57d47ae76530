// The clean-up before the process ends. A console control event (Ctrl-C,
// Ctrl-Break, the console closed, log-off, shut-down) runs the handler on a
// thread the system starts for it, an ordinary thread: the handler does the
// clean-up itself, then ends the process as a Ctrl-C'd console program ends
// (STATUS_CONTROL_C_EXIT). An early end of the process's own does the same
// work on the thread that ends it. Only one clean-up ever runs: whoever
// claims it first ends the process.
//
// The clean-up never waits without a bound, whatever another thread is
// doing (a process start that never returns, say): it ends the job, which
// holds every child, through a handle that never changes; it gives the starts
// under way and the registry's lock a moment each; and whatever it cannot
// reach in that time, the directory watcher removes once the process is gone.
// The whole of it stays well within the five seconds Windows grants a
// handler for a closed console, a log-off or a shut-down.
//
// Killed outright, the process runs no code of its own: the kill-on-close
// job that holds its children ends them when the system closes the process's
// last handle to it, and the directory watcher removes the directories.
#include "platform/machinery/interrupt.hpp"
#include "platform/machinery/win32/cleanup_registry.hpp"
#include "platform/machinery/win32/dir_watcher.hpp"
#include "platform/win32/remove_tree.hpp"

#include "platform/win32/windows.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

namespace platform {
namespace {

constexpr UINT STATUS_CONTROL_C_EXIT_CODE = 0xC000013A;
// The exit code of children the clean-up ends.
constexpr UINT ENDED_CHILD_CODE = 1;
// How long starts under way get to list (or refuse) their child.
constexpr std::chrono::milliseconds STARTS_SETTLE{500};
// How long the clean-up waits for the registry's lock.
constexpr std::chrono::milliseconds LOCK_LIMIT{500};
// How long terminated children get to be gone before their directories go.
constexpr DWORD KILL_SETTLE_MS = 500;
constexpr int REMOVE_ATTEMPTS = 3;
// How long a console event waits for a clean-up already under way on another
// thread before it ends the process itself.
constexpr DWORD OTHER_CLEANUP_MS = 3000;

std::atomic<bool> interrupt_pending{false};
// Set by the one clean-up that runs (an interrupt's or an early end's).
std::atomic<bool> cleanup_claimed{false};

bool claim_cleanup() noexcept {
  bool expected = false;
  return cleanup_claimed.compare_exchange_strong(expected, true);
}

// Another thread ends the process.
[[noreturn]] void wait_for_the_end() noexcept {
  for (;;) ::Sleep(INFINITE);
}

// Ends the process at once, with no static destructor or library clean-up
// that might wait for a lock the clean-up holds for good.
[[noreturn]] void end_process(UINT status) noexcept {
  ::TerminateProcess(::GetCurrentProcess(), status);
  wait_for_the_end();
}

// Waits at most `limit` until the job holds no process any more.
void wait_until_empty(HANDLE job, DWORD limit) noexcept {
  const ULONGLONG deadline = ::GetTickCount64() + limit;
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
        info.ActiveProcesses == 0 || ::GetTickCount64() >= deadline) {
      return;
    }
    ::Sleep(10);
  }
}

// Ends every child (a Windows child with no console of its own gets no
// polite request it could answer), waits a moment for them to be gone, then
// removes the directories. Every wait has a bound. When it had the
// registry's lock, it returns with it locked for good, so that no thread
// lists a child or makes a directory any more; starts are refused from the
// moment the clean-up was claimed.
void clean_up_children_and_dirs() noexcept {
  const HANDLE job = win32::cleanup_job();
  if (job != nullptr) ::TerminateJobObject(job, ENDED_CHILD_CODE);
  // A start that returns now ends its own child, or has put it in the job
  // and lists it for the loop below.
  (void)win32::wait_for_starts(STARTS_SETTLE);
  win32::CleanupLock held(LOCK_LIMIT);
  // Without the lock the lists cannot be read: the job has ended the
  // children, and the watcher removes the directories.
  if (!held.owns()) return;
  try {
    std::vector<HANDLE> ending;
    for (const auto& child : held.children()) {
      if (::TerminateProcess(child.process, ENDED_CHILD_CODE)) ending.push_back(child.process);
    }
    // At most MAXIMUM_WAIT_OBJECTS at a time.
    for (std::size_t first = 0; first < ending.size(); first += MAXIMUM_WAIT_OBJECTS) {
      const auto count =
          static_cast<DWORD>(std::min<std::size_t>(ending.size() - first, MAXIMUM_WAIT_OBJECTS));
      ::WaitForMultipleObjects(count, ending.data() + first, TRUE, KILL_SETTLE_MS);
    }
    // Their own children, which hold files in the directories too.
    if (job != nullptr) wait_until_empty(job, KILL_SETTLE_MS);
    for (const auto& dir : held.temp_dirs()) {
      for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) win32::remove_tree(dir);
    }
  } catch (...) {
  }
  held.hold_until_exit();
}

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  interrupt_pending.store(true);
  // An early end is cleaning up already: it ends the process with the
  // interrupt's status once it is done, within its bounds.
  if (!claim_cleanup()) {
    ::Sleep(OTHER_CLEANUP_MS);
    end_process(STATUS_CONTROL_C_EXIT_CODE);
  }
  clean_up_children_and_dirs();
  end_process(STATUS_CONTROL_C_EXIT_CODE);
}

Result<void> install() {
  // Started first, outside the job, so that ending the job leaves it.
  auto watcher = win32::start_dir_watcher();
  if (!watcher) return std::unexpected(watcher.error());
  win32::CleanupLock registry;
  registry.set_watcher(watcher->release());
  if (auto job = registry.make_job(); !job) return job;
  // A process started with Ctrl-C ignored is not called for it: it stays ignored.
  if (!::SetConsoleCtrlHandler(on_console_event, TRUE)) return std::unexpected(Error::last_os_error());
  return {};
}

}  // namespace

Result<void> install_interrupt_cleanup() {
  static std::mutex mutex;
  static std::optional<Result<void>> outcome;
  std::lock_guard lock(mutex);
  if (!outcome) outcome = install();
  return *outcome;
}

bool cleanup_under_way() noexcept { return interrupt_pending.load() || cleanup_claimed.load(); }

void hold_exit_during_interrupt() noexcept {
  if (cleanup_under_way()) wait_for_the_end();
}

void clean_up_before_exit() noexcept {
  if (!claim_cleanup()) wait_for_the_end();
  clean_up_children_and_dirs();
  if (interrupt_pending.load()) end_process(STATUS_CONTROL_C_EXIT_CODE);
}

void raise_interrupt() noexcept { ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0); }

}  // namespace platform
