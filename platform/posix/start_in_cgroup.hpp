// POSIX backend: starting a program whose process is born in a given cgroup
// (Linux cgroup v2), so that neither it nor anything it starts is ever
// outside it for an instant. clone3() with CLONE_INTO_CGROUP where the kernel
// has it (5.7 and later); else a fork whose child moves itself into the
// cgroup before it runs the program.
#pragma once

#include <sys/types.h>

#include "platform/error.hpp"

namespace platform::posix {

struct BirthPlan {
  const char* path = nullptr;  // the program, a path
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  bool stdin_null = false;  // standard input from /dev/null, else inherited
  int stdout_fd = -1;       // a descriptor to make the child's standard output, or -1: inherited
  int stderr_fd = -1;       // the same for standard error
  int cgroup_dir = -1;      // an open directory of the cgroup
};

// Starts the program with no blocked signals, every signal's default action,
// and no descriptor beyond the standard three. A program that cannot start
// (or a cgroup it cannot join) is an error, and no child is left.
Result<pid_t> start_in_cgroup(const BirthPlan& plan);

}  // namespace platform::posix
