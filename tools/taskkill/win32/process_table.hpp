// The Windows process table as the tree killer needs it: a Toolhelp snapshot
// of ids and parent ids, and opened processes with their creation time and
// parent, which tell a child apart from a process that reuses an old id.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"
#include "tools/taskkill/process_kill.hpp"

namespace taskkill {

struct ProcessEntry {
  Pid pid = 0;
  Pid parent = 0;  // as recorded at creation; that process may be gone, its id reused
};

// Every process listed by one Toolhelp snapshot; empty when none could be taken.
std::vector<ProcessEntry> snapshot_processes();

// A process held open: while the handle lives, its id cannot be reused.
struct OpenedProcess {
  Pid pid = 0;
  Pid parent = 0;
  std::uint64_t created = 0;  // creation time, 100 ns units
  platform::win32::UniqueHandle handle;
};

enum class Access {
  query,  // creation time and parent only
  kill,   // also suspend, resume, terminate and put into a job
};

// Opens `pid`; the parent is read from the opened process itself when the
// system tells it, else `listed_parent` is used. Error: the Win32 error code
// (ERROR_INVALID_PARAMETER when there is no such process).
std::expected<OpenedProcess, DWORD> open_process(Pid pid, Pid listed_parent, Access access);

// Suspends or resumes every thread of a process opened with Access::kill;
// false when the system refused.
bool suspend(HANDLE process);
bool resume(HANDLE process);

// Whether the process has ended (its handle is signalled).
bool has_ended(HANDLE process);

// The reason a failure line gives for a Win32 error code.
std::string error_text(DWORD code);

}  // namespace taskkill
