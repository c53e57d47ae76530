/*
 * Starts another copy of the running executable with fork and execv; the child inherits the
 * standard streams.
 */
#include <signal.h>
#include <unistd.h>

#include "tools/taskkill/test_support/self_start.hpp"

namespace tree_helper {

std::uint32_t own_process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool start_copy(const std::vector<std::string>& args) {
  // Children are never waited for: let the kernel reap them.
  ::signal(SIGCHLD, SIG_IGN);
  std::vector<std::string> owned = {"tree_helper"};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into owned, which must not change from here until execv.
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  // Only the parent gets here; true means that fork worked, not that execv did.
  return pid > 0;
}

}  // namespace tree_helper
