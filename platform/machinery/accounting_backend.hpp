// Internal to platform/machinery: what the portable process accounting needs
// of the system, one definition per backend.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/machinery/process_accounting.hpp"

namespace platform::machinery {

// Turns accounting on, once, called by enable_process_accounting(); sets
// `run_marker` (the part every marker of this run starts with). An error
// where the system cannot account the way asked.
Result<void> enable_accounting_backend(AccountingWay asked, std::string& run_marker) noexcept;

// The run's marker once accounting is on, else empty.
const std::string& accounting_run_marker() noexcept;

// The run's cgroup (POSIX), or empty: accounting without cgroups.
const std::string& accounting_run_cgroup() noexcept;

// A new account's OS object (Win32: its job; POSIX: its cgroup and orphans),
// or null when the system refuses one.
std::shared_ptr<void> make_account_object() noexcept;

// spawn() is about to start a child in the account (POSIX: its cgroup is
// made on the first start; the adopted orphans of its tree will need reaping
// from now on). An error when the child cannot be accounted as the run asked.
Result<void> prepare_accounted_spawn(const ProcessAccount& account);

// POSIX: an open directory of the account's cgroup, which its children are
// born in, or -1. Win32: -1.
int birth_cgroup(const ProcessAccount* account) noexcept;

// The running processes of the account (null: of the whole run), by pid;
// this process excluded.
std::vector<AccountedProcess> find_accounted(const ProcessAccount* account);

// Ends them (ProcessAccount::end_all): up to `settle` for them to end on
// their own, then the polite request, the forced end after `grace`,
// newcomers included. Returns what still ran after `settle`.
std::vector<AccountedProcess> end_accounted(const ProcessAccount* account, std::chrono::milliseconds settle,
                                            std::chrono::milliseconds grace);

}  // namespace platform::machinery
