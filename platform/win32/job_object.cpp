/*
 * Creates and drives job objects, which let a group of processes be counted, listed and ended as
 * one. The job's handle is owned by the Job, and each operation checks it first, so an empty Job
 * is harmless to call. Assigning and terminating report errors, whereas the two queries fall back
 * to an empty set or 0.
 */
#include "platform/win32/job_object.hpp"

#include <vector>

namespace platform::win32 {
namespace {

Error invalid_job() { return Error(ErrorKind::invalid_input, "no job object"); }

}  // namespace

Result<Job> Job::create_kill_on_close() {
  UniqueHandle handle(::CreateJobObjectW(nullptr, nullptr));
  if (!handle.valid()) return std::unexpected(Error::last_os_error());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  // Set before the Job is handed out, so no process can join without the limit. On failure the
  // local handle closes the new job again.
  if (!::SetInformationJobObject(handle.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return std::unexpected(Error::last_os_error());
  }
  return Job(std::move(handle));
}

Result<void> Job::assign(HANDLE process) const {
  if (!handle_.valid()) return std::unexpected(invalid_job());
  if (!::AssignProcessToJobObject(handle_.get(), process)) return std::unexpected(Error::last_os_error());
  return {};
}

std::unordered_set<std::uint32_t> Job::process_ids() const {
  std::unordered_set<std::uint32_t> ids;
  if (!handle_.valid()) return ids;
  // The list has a fixed head and one ULONG_PTR per process; grow until it fits.
  for (std::size_t capacity = 256; capacity <= (1u << 20); capacity *= 4) {
    // The head is two DWORDs, which two ULONG_PTRs cover on 32-bit and 64-bit systems alike,
    // leaving room for at least `capacity` ids. The tries run 256, 1024, 4096 and so on up to
    // 1048576.
    std::vector<ULONG_PTR> buffer(capacity + 2);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
    const BOOL ok =
        ::QueryInformationJobObject(handle_.get(), JobObjectBasicProcessIdList, list, bytes, nullptr);
    if (!ok && ::GetLastError() != ERROR_MORE_DATA) return ids;
    // A call can succeed with a partial list, so both counts are compared; 256 listed of 300
    // assigned means another try with 1024.
    if (ok && list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        ids.insert(static_cast<std::uint32_t>(list->ProcessIdList[i]));
      }
      return ids;
    }
  }
  // Even the largest buffer was too small: the result is empty, just as for a job without
  // processes.
  return ids;
}

std::size_t Job::active_processes() const {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!handle_.valid() || !::QueryInformationJobObject(handle_.get(), JobObjectBasicAccountingInformation,
                                                       &info, sizeof info, nullptr)) {
    return 0;
  }
  return info.ActiveProcesses;
}

Result<void> Job::terminate(unsigned exit_code) const {
  if (!handle_.valid()) return std::unexpected(Error::from_os(ERROR_INVALID_HANDLE));
  if (!::TerminateJobObject(handle_.get(), exit_code)) return std::unexpected(Error::last_os_error());
  return {};
}

}  // namespace platform::win32
