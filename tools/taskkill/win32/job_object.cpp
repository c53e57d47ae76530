/*
 * Wraps a Windows job object: the constructor creates it, assign adds processes, and the other
 * methods list, count or end its members. handle_ is the only state; when creation failed it is
 * empty, and each method then gives its failure or empty answer without a system call.
 */
#include "tools/taskkill/win32/job_object.hpp"

#include <vector>

namespace taskkill {

Job::Job() : handle_(::CreateJobObjectW(nullptr, nullptr)) {
  if (!handle_) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(handle_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

bool Job::assign(HANDLE process) const { return handle_ && ::AssignProcessToJobObject(handle_.get(), process); }

// An empty set can also mean that the query failed or the list never fitted.
std::unordered_set<Pid> Job::process_ids() const {
  std::unordered_set<Pid> ids;
  if (!handle_) return ids;
  // The list has a fixed head and one ULONG_PTR per process; grow until it fits.
  for (std::size_t capacity = 256; capacity <= (1u << 20); capacity *= 4) {
    // The head is two DWORDs, so two extra elements cover it whether ULONG_PTR has 4 or 8 bytes.
    std::vector<ULONG_PTR> buffer(capacity + 2);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
    const BOOL ok = ::QueryInformationJobObject(handle_.get(), JobObjectBasicProcessIdList, list, bytes, nullptr);
    if (!ok && ::GetLastError() != ERROR_MORE_DATA) return ids;
    // A list shorter than the assigned count is incomplete and is fetched again with four times
    // the room, from 256 up to 1048576 ids.
    if (ok && list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) ids.insert(static_cast<Pid>(list->ProcessIdList[i]));
      return ids;
    }
  }
  return ids;
}

std::size_t Job::active_processes() const {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!handle_ ||
      !::QueryInformationJobObject(handle_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) {
    return 0;
  }
  return info.ActiveProcesses;
}

DWORD Job::terminate(UINT exit_code) const {
  if (!handle_) return ERROR_INVALID_HANDLE;
  return ::TerminateJobObject(handle_.get(), exit_code) ? 0 : ::GetLastError();
}

}  // namespace taskkill
