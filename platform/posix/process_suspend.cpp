#include "platform/process_suspend.hpp"

#include <signal.h>
#include <sys/types.h>

#include <limits>

namespace platform {
namespace {

Result<void> send(std::uint32_t pid, int signal) {
  // 0 would name the caller's process group, a larger id a negative one.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<pid_t>::max())) {
    return std::unexpected(Error(ErrorKind::invalid_input, "not a process id: " + std::to_string(pid)));
  }
  if (::kill(static_cast<pid_t>(pid), signal) != 0) return std::unexpected(Error::last_os_error());
  return {};
}

}  // namespace

Result<void> suspend_process(std::uint32_t pid) { return send(pid, SIGSTOP); }

Result<void> resume_process(std::uint32_t pid) { return send(pid, SIGCONT); }

}  // namespace platform
