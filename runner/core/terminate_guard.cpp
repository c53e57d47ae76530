#include "runner/core/terminate_guard.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "platform/console.hpp"
#include "platform/machinery/interrupt.hpp"
#include "runner/core/capture.hpp"
#include "runner/core/output_lock.hpp"
#include "runner/core/panic_payload.hpp"
#include "runner/core/panic_report.hpp"

namespace runner {
namespace {

std::mutex install_mutex;
bool installed = false;
std::atomic<std::terminate_handler> previous_handler{nullptr};

[[noreturn]] void guard_handler() noexcept {
  // A failure that a clean-up for the end of the process caused is not
  // shown: that clean-up ends the process.
  platform::hold_exit_during_interrupt();
  // Taken for the rest of the process's life: no other thread prints after
  // the failing test's output and report.
  output_mutex().lock();

  if (CaptureBuffer* const capture = take_thread_capture()) {
    // A buffer whose lock is held cannot be read safely; its bytes are lost.
    if (const std::optional<std::string> bytes = capture->try_contents()) {
      (void)platform::write_stdout(*bytes);
    }
  }
  if (const std::exception_ptr in_flight = std::current_exception()) {
    // Throwing here would re-enter terminate; out of memory loses the report.
    try {
      write_uncatchable_report(payload_report_text(in_flight));
    } catch (...) {
    }
  }

  // The process is about to end: the processes that tests still running
  // started, and their temporary directories, must not outlive it.
  platform::clean_up_before_exit();
  if (const std::terminate_handler previous = previous_handler.load()) previous();
  std::abort();
}

}  // namespace

void install_terminate_guard() {
  std::lock_guard lock(install_mutex);
  if (installed) return;
  previous_handler.store(std::set_terminate(guard_handler));
  installed = true;
}

void remove_terminate_guard() {
  std::lock_guard lock(install_mutex);
  if (!installed) return;
  std::set_terminate(previous_handler.load());
  installed = false;
}

}  // namespace runner
