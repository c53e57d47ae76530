// The portable part of process accounting: the per-test accounts, their
// markers and the calling thread's current account. The search and the end of
// processes are the backend's (accounting_backend.hpp).
#include "platform/machinery/process_accounting.hpp"

#include <atomic>
#include <utility>

#include "platform/machinery/accounting_backend.hpp"

namespace platform {
namespace {

std::atomic<bool> enabled{false};
// Supplies the number that ends each account's marker: the first account gets 1, the next 2, with
// no repeats across threads.
std::atomic<std::uint64_t> next_account{1};
// Per thread: a thread started inside an AccountScope begins with null, so its spawns are
// unaccounted until it opens its own scope.
thread_local const ProcessAccount* current_account = nullptr;

}  // namespace

Result<void> enable_process_accounting(AccountingWay asked) {
  // The static's initializer runs once, even with concurrent first callers, so a failure is kept
  // too and a later `asked` has no effect.
  static const Result<void> outcome = [asked]() -> Result<void> {
    std::string run_marker;
    auto on = machinery::enable_accounting_backend(asked, run_marker);
    enabled.store(on.has_value());
    return on;
  }();
  return outcome;
}

bool enable_process_accounting() noexcept {
  return enable_process_accounting(AccountingWay::automatic).has_value();
}

bool process_accounting_enabled() noexcept { return enabled.load(); }

bool process_accounting_uses_cgroups() noexcept { return !machinery::accounting_run_cgroup().empty(); }

ProcessAccount::ProcessAccount() {
  // Decided at construction: an account made before accounting is enabled stays without marker and
  // flag.
  if (!process_accounting_enabled()) return;
  marker_ = machinery::accounting_run_marker() + std::to_string(next_account.fetch_add(1));
  // On the heap because an atomic cannot be moved but the account must be; a moved-from account
  // holds null and so finds nothing.
  used_ = std::make_unique<std::atomic<bool>>(false);
  native_ = machinery::make_account_object();
}

void ProcessAccount::set_child_variable(std::string name, std::string value) {
  for (auto& [known, known_value] : child_variables_) {
    if (known == name) {
      known_value = std::move(value);
      return;
    }
  }
  child_variables_.emplace_back(std::move(name), std::move(value));
}

void ProcessAccount::note_spawn() const noexcept {
  if (used_ != nullptr) used_->store(true);
}

std::vector<AccountedProcess> ProcessAccount::live() const {
  if (used_ == nullptr || !used_->load()) return {};
  return machinery::find_accounted(this);
}

std::vector<AccountedProcess> ProcessAccount::end_all(std::chrono::milliseconds grace,
                                                      std::chrono::milliseconds settle) {
  if (used_ == nullptr || !used_->load()) return {};
  // The backend takes settle before grace, the reverse of this method's order; both are
  // milliseconds, so a swap would still compile.
  return machinery::end_accounted(this, settle, grace);
}

AccountScope::AccountScope(const ProcessAccount& account) noexcept
    : previous_(std::exchange(current_account, &account)) {}

AccountScope::~AccountScope() { current_account = previous_; }

const ProcessAccount* current_process_account() noexcept { return current_account; }

std::vector<AccountedProcess> end_all_accounted(std::chrono::milliseconds grace) {
  if (!process_accounting_enabled()) return {};
  // A null account stands for the whole run, here with no settling time.
  return machinery::end_accounted(nullptr, std::chrono::milliseconds(0), grace);
}

}  // namespace platform
