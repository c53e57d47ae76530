// The clean-up before the process ends. A console control event (Ctrl-C,
// Ctrl-Break, the console closed, log-off, shut-down) runs the handler on a
// thread the system starts for it, an ordinary thread: the handler does the
// clean-up itself, then ends the process as a Ctrl-C'd console program ends
// (STATUS_CONTROL_C_EXIT). An early end of the process's own does the same
// work on the thread that ends it. Only one clean-up ever runs: whoever
// claims it first ends the process. Killed outright, the process runs no
// code of its own: the kill-on-close job that holds its children ends them
// when the system closes the process's last handle to it.
#include "platform/machinery/interrupt.hpp"
#include "platform/machinery/win32/cleanup_registry.hpp"
#include "platform/win32/remove_tree.hpp"

#include "platform/win32/windows.hpp"

#include <atomic>
#include <mutex>
#include <optional>

namespace platform {
namespace {

constexpr UINT STATUS_CONTROL_C_EXIT_CODE = 0xC000013A;
// How long terminated children get to be gone before their directories go.
constexpr DWORD KILL_SETTLE_MS = 500;
constexpr int REMOVE_ATTEMPTS = 3;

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

// Terminates every listed child (a Windows child with no console of its own
// gets no polite request it could answer), waits a moment for them to be
// gone, then removes the directories. Returns with the registry locked for
// good, so that no thread starts a child or makes a directory any more.
void clean_up_children_and_dirs() noexcept {
  win32::CleanupLock held;
  try {
    std::vector<HANDLE> ending;
    for (const auto& child : held.children()) {
      if (::TerminateProcess(child.process, 1)) ending.push_back(child.process);
    }
    // At most MAXIMUM_WAIT_OBJECTS at a time.
    for (std::size_t first = 0; first < ending.size(); first += MAXIMUM_WAIT_OBJECTS) {
      const auto count =
          static_cast<DWORD>(std::min<std::size_t>(ending.size() - first, MAXIMUM_WAIT_OBJECTS));
      ::WaitForMultipleObjects(count, ending.data() + first, TRUE, KILL_SETTLE_MS);
    }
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
  // interrupt's status once it is done.
  if (!claim_cleanup()) wait_for_the_end();
  clean_up_children_and_dirs();
  end_process(STATUS_CONTROL_C_EXIT_CODE);
}

Result<void> install() {
  if (auto job = win32::CleanupLock().make_job(); !job) return job;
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

}  // namespace platform
