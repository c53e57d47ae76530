/*
 * Lists Windows processes and opens them by id. A snapshot holds bare ids that may be out of date
 * at once, so open_process reads the parent and creation time through the handle it has just
 * opened, and suspend, resume and has_ended take a handle too. While a handle is open, Windows
 * does not give the process's id to another one.
 */
#include "tools/taskkill/win32/process_table.hpp"
#include "tools/taskkill/kill_reason.hpp"

#include <tlhelp32.h>
#include <winternl.h>

// Exported by ntdll but not declared in winternl.h; each acts on the whole process, not on one
// thread.
extern "C" NTSTATUS NTAPI NtSuspendProcess(HANDLE process);
extern "C" NTSTATUS NTAPI NtResumeProcess(HANDLE process);

namespace taskkill {
namespace {

constexpr DWORD QUERY_RIGHTS = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
// Assigning a process to a job needs both the terminate and the set-quota right; suspend and
// resume need the last one.
constexpr DWORD KILL_RIGHTS = QUERY_RIGHTS | PROCESS_TERMINATE | PROCESS_SET_QUOTA | PROCESS_SUSPEND_RESUME;

std::uint64_t creation_time(HANDLE process) {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  // 0 stands for an unknown time, so two zeros do not prove that two handles name the same
  // process.
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  // Joins the two halves into one number that can be compared: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The parent id recorded in the opened process itself, so that an id reused
// between the snapshot and the open cannot lend a stranger the listed parent.
std::optional<Pid> parent_of(HANDLE process) {
  PROCESS_BASIC_INFORMATION info{};
  ULONG length = 0;
  if (!NT_SUCCESS(
          ::NtQueryInformationProcess(process, ProcessBasicInformation, &info, sizeof info, &length))) {
    return std::nullopt;
  }
  return static_cast<Pid>(info.InheritedFromUniqueProcessId);
}

}  // namespace

std::vector<ProcessEntry> snapshot_processes() {
  std::vector<ProcessEntry> out;
  const platform::win32::UniqueFileHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return out;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is filled in first.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    out.push_back(ProcessEntry{entry.th32ProcessID, entry.th32ParentProcessID});
  }
  return out;
}

std::expected<OpenedProcess, DWORD> open_process(Pid pid, Pid listed_parent, Access access) {
  platform::win32::UniqueHandle handle(
      ::OpenProcess(access == Access::kill ? KILL_RIGHTS : QUERY_RIGHTS, FALSE, pid));
  if (!handle) return std::unexpected(::GetLastError());
  OpenedProcess opened;
  opened.pid = pid;
  // The listed parent is used only when the process itself cannot be asked.
  opened.parent = parent_of(handle.get()).value_or(listed_parent);
  opened.created = creation_time(handle.get());
  opened.handle = std::move(handle);
  return opened;
}

bool suspend(HANDLE process) { return NT_SUCCESS(::NtSuspendProcess(process)); }

bool resume(HANDLE process) { return NT_SUCCESS(::NtResumeProcess(process)); }

// A process handle becomes signalled when the process ends. The zero timeout makes this a poll,
// and the wait needs the SYNCHRONIZE right that both access masks include.
bool has_ended(HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

std::string error_text(DWORD code) { return kill_reason(platform::Error::from_os(static_cast<int>(code))); }

}  // namespace taskkill
