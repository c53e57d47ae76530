// Windows backend of process accounting: not available on this system yet.
// Accounting stays off (enable_process_accounting() returns false), so every
// account is empty and spawn() marks nothing; the runner's kill-on-close job
// (interrupt.cpp) still ends every child of a runner that ends.
#include "platform/machinery/accounting_backend.hpp"

namespace platform::machinery {

bool enable_accounting_backend(std::string&) noexcept { return false; }

const std::string& accounting_run_marker() noexcept {
  static const std::string none;
  return none;
}

void note_accounted_spawn() noexcept {}

std::vector<AccountedProcess> find_accounted(std::string_view, bool) { return {}; }

std::vector<AccountedProcess> end_accounted(std::string_view, bool, std::chrono::milliseconds,
                                            std::chrono::milliseconds) {
  return {};
}

}  // namespace platform::machinery
