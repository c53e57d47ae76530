// Win32 backend: job objects, for code that must end a set of processes
// together (the machinery's clean-up, vant's brain, taskkill's tree). A
// kill-on-close job ends every process in it when its last handle closes, so
// the processes cannot outlive the holder even when it is killed outright.
// Jobs nest (Windows 8 and later, the oldest system this is built for): a
// process already in another job, such as the runner's or a CI service's,
// can still be put in one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>

#include "platform/error.hpp"
#include "platform/win32/handle.hpp"

namespace platform::win32 {

class Job {
 public:
  // No job: every assignment fails, the queries find nothing.
  Job() = default;
  // A new job whose processes are ended when its last handle closes.
  static Result<Job> create_kill_on_close();

  bool valid() const noexcept { return handle_.valid(); }
  HANDLE get() const noexcept { return handle_.get(); }
  // Gives up the handle without closing it (the processes then live as long
  // as the process that holds it, or whoever the handle is passed to).
  HANDLE release() noexcept { return handle_.release(); }

  // Puts the process into the job. Fails when the process sits in another
  // job that cannot take this one as a nested job.
  Result<void> assign(HANDLE process) const;
  // Ids of the processes in the job now, children that joined by themselves
  // included. (IsProcessInJob cannot be used instead: under Wine it succeeds
  // without giving an answer.)
  std::unordered_set<std::uint32_t> process_ids() const;
  // How many processes the job holds now, by the job's own count. A process
  // that is still being started is counted here before any snapshot or id
  // list shows it (Wine); 0 when the job cannot say.
  std::size_t active_processes() const;
  // Ends every process in the job with `exit_code`.
  Result<void> terminate(unsigned exit_code) const;

 private:
  explicit Job(UniqueHandle handle) noexcept : handle_(std::move(handle)) {}
  UniqueHandle handle_;
};

}  // namespace platform::win32
