#include "platform/report_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/posix/fd.hpp"

namespace platform {
namespace {

// Set once, before the run's threads exist; read by every report write.
std::atomic<int> report_fd{STDOUT_FILENO};

}  // namespace

Result<void> reserve_stdout_for_report() {
  if (report_fd.load() != STDOUT_FILENO) return {};
  std::fflush(stdout);
  // Above the standard streams, and closed in every program a child execs.
  const int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (kept < 0) return std::unexpected(Error::last_os_error());
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const Error error = Error::last_os_error();
    ::close(kept);
    return std::unexpected(error);
  }
  report_fd.store(kept);
  return {};
}

Result<void> write_report(std::string_view bytes) { return posix::write_all_fd(report_fd.load(), bytes); }

}  // namespace platform
