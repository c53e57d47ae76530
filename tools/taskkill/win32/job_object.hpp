// A job object that collects the members of a process tree so that one call
// ends them all. Its processes also die when the last handle to it closes,
// so a tree half put into it does not outlive a failure of this tool.
#pragma once

#include <windows.h>

#include <unordered_set>

#include "tools/taskkill/process_kill.hpp"
#include "tools/taskkill/win32/unique_handle.hpp"

namespace taskkill {

class Job {
 public:
  // A job that may fail to exist (no handle); then every assignment fails.
  Job();

  // Puts the process into the job. Fails when the process sits in another job
  // that cannot take this one as a nested job.
  bool assign(HANDLE process) const;
  // Ids of the processes in the job now, children that joined by themselves
  // included. (IsProcessInJob cannot be used instead: under Wine it succeeds
  // without giving an answer.)
  std::unordered_set<Pid> process_ids() const;
  // How many processes the job holds now, by the job's own count. A process
  // that is still being started is counted here before any snapshot or id
  // list shows it (Wine); 0 when the job cannot say.
  std::size_t active_processes() const;
  // Ends every process in the job with `exit_code`; 0 or the Win32 error.
  DWORD terminate(UINT exit_code) const;

 private:
  UniqueHandle handle_;
};

}  // namespace taskkill
