// Windows backend of process accounting: each account is a job object. Every
// process spawn() starts for the account joins it before it runs (nested in
// the runner's kill-on-close job, see platform/win32/process.cpp), and with it
// every process that one starts, whatever becomes of its parent: the job
// refuses breakaway (no JOB_OBJECT_LIMIT_BREAKAWAY_OK). The job's process id
// list names the account's processes. A console process of another program
// has no polite request it is bound to answer, so ending an account
// terminates its job (TerminateJobObject) once the settling time is over;
// the grace is the time the processes get to be gone.
//
// The whole run: the runner's kill-on-close job (interrupt.cpp) already ends
// every process it started when the runner ends, however it ends; the
// run-wide search finds nothing here.
#include "platform/machinery/accounting_backend.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/internal/temp_dir_backend.hpp"
#include "platform/process.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/job_object.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

namespace platform::machinery {
namespace {

constexpr auto POLL = std::chrono::milliseconds(10);

std::string& run_marker_state() {
  static std::string* const instance = new std::string;
  return *instance;
}

HANDLE job_of(const ProcessAccount& account) { return static_cast<HANDLE>(account.native_job()); }

// The ids the job lists now.
std::vector<DWORD> job_pids(HANDLE job) {
  std::vector<DWORD> ids;
  for (std::size_t capacity = 64; capacity <= (1u << 20); capacity *= 4) {
    std::vector<ULONG_PTR> buffer(capacity + 2);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
    const BOOL ok = ::QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, bytes, nullptr);
    if (!ok && ::GetLastError() != ERROR_MORE_DATA) return ids;
    if (ok && list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
      }
      return ids;
    }
  }
  return ids;
}

// The process when it still runs, with its executable's path when the
// system tells it; the command line of another process is not told.
std::optional<AccountedProcess> running_process(DWORD pid) {
  const win32::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return std::nullopt;
  AccountedProcess found{static_cast<std::uint32_t>(pid), {}, {}};
  std::array<wchar_t, 32768> path{};
  DWORD size = static_cast<DWORD>(path.size());
  if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
    found.program = win32::narrow(std::wstring_view(path.data(), size));
  }
  return found;
}

std::vector<AccountedProcess> running_in(HANDLE job) {
  std::vector<AccountedProcess> found;
  if (job == nullptr) return found;
  const DWORD self = ::GetCurrentProcessId();
  for (const DWORD pid : job_pids(job)) {
    if (pid == self) continue;
    if (auto process = running_process(pid)) found.push_back(std::move(*process));
  }
  return found;
}

// Polls until the job runs nothing any more or `limit` has passed.
bool wait_until_empty(HANDLE job, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (running_in(job).empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(POLL);
  }
}

}  // namespace

// Every way asked is job objects here: they see every descendant already.
Result<void> enable_accounting_backend(AccountingWay, std::string& run_marker) noexcept {
  unsigned long long nonce = 0;
  backend::random_bytes(std::span(reinterpret_cast<unsigned char*>(&nonce), sizeof nonce));
  try {
    run_marker_state() =
        std::to_string(current_process_id()) + "." + std::to_string(nonce % 1000000000000ULL) + ".";
  } catch (...) {
    return std::unexpected(Error(ErrorKind::other, "out of memory"));
  }
  run_marker = run_marker_state();
  return {};
}

const std::string& accounting_run_marker() noexcept { return run_marker_state(); }

const std::string& accounting_run_cgroup() noexcept {
  static const std::string none;
  return none;
}

std::shared_ptr<void> make_account_object() noexcept {
  auto job = win32::Job::create_kill_on_close();
  if (!job) return nullptr;
  try {
    return std::shared_ptr<void>(job->release(), [](void* handle) { ::CloseHandle(handle); });
  } catch (...) {
    return nullptr;
  }
}

Result<void> prepare_accounted_spawn(const ProcessAccount&) { return {}; }

int birth_cgroup(const ProcessAccount*) noexcept { return -1; }

std::vector<AccountedProcess> find_accounted(const ProcessAccount* account) {
  if (account == nullptr) return {};
  return running_in(job_of(*account));
}

std::vector<AccountedProcess> end_accounted(const ProcessAccount* account, std::chrono::milliseconds settle,
                                            std::chrono::milliseconds grace) {
  if (account == nullptr) return {};
  const HANDLE job = job_of(*account);
  std::vector<AccountedProcess> found = running_in(job);
  if (found.empty()) return found;
  if (settle.count() > 0) {
    wait_until_empty(job, settle);
    found = running_in(job);
    if (found.empty()) return found;
  }
  ::TerminateJobObject(job, 1);
  wait_until_empty(job, grace);
  return found;
}

}  // namespace platform::machinery
