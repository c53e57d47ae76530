#include "runner/core/terminate_guard.hpp"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "platform/console.hpp"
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
