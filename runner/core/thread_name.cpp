/*
 * Names and numbers the calling thread from thread-local state, so no lock is needed. The report
 * id is the OS's, or comes from a shared counter when the OS gives 0.
 */
#include "runner/core/thread_name.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/thread.hpp"

namespace runner {
namespace {

// Static initialisation runs on the process's main thread.
const std::thread::id MAIN_THREAD_ID = std::this_thread::get_id();

thread_local std::optional<std::string> t_name;
thread_local const std::string* t_borrowed_name = nullptr;

std::atomic<std::uint64_t> next_thread_number{1};
thread_local std::uint64_t t_thread_number = 0;

}  // namespace

void set_current_thread_name(std::string name) {
  // The OS keeps a truncated copy for debuggers; reports use the full name.
  platform::set_current_thread_os_name(name);
  // Moved from only after the OS call has read it.
  t_name = std::move(name);
}

const std::string* borrow_current_thread_name(const std::string* name) noexcept {
  return std::exchange(t_borrowed_name, name);
}

std::string current_thread_name() {
  // Returns a copy, so the result stays valid after the borrowing ends.
  if (t_borrowed_name != nullptr) return *t_borrowed_name;
  if (t_name) return *t_name;
  if (std::this_thread::get_id() == MAIN_THREAD_ID) return "main";
  return "<unnamed>";
}

std::uint64_t current_thread_report_id() noexcept {
  if (const std::uint64_t os_id = platform::current_thread_os_id(); os_id != 0) return os_id;
  // Zero means no number yet, as the counter starts at 1; once taken, a thread keeps its number.
  if (t_thread_number == 0) t_thread_number = next_thread_number.fetch_add(1);
  return t_thread_number;
}

}  // namespace runner
