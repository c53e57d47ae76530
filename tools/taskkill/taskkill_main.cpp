// Entry point of the bundled process-tree killer: parses the Windows-style
// command line, refuses targets it must never touch, kills, and reports one
// line per process.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/taskkill/process_kill.hpp"
#include "tools/taskkill/taskkill_args.hpp"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_NOT_FOUND = 128;

// Prints failures to stderr and successes to stdout, and returns the exit status. One failure
// decides it, since no later success sets it back: terminated, failed, terminated gives 1.
int report(const std::vector<taskkill::KillResult>& results) {
  int status = EXIT_OK;
  for (const auto& result : results) {
    switch (result.effect) {
      case taskkill::KillEffect::failed:
        std::fprintf(
            stderr,
            "ERROR: The process with PID %u (child of PID %u) could not be terminated.\nReason: %s.\n",
            result.pid, result.parent, result.reason.c_str());
        status = EXIT_FAILED;
        break;
      case taskkill::KillEffect::terminated:
        std::printf("SUCCESS: The process with PID %u (child of PID %u) has been terminated.\n", result.pid,
                    result.parent);
        break;
      case taskkill::KillEffect::signalled:
        // Counts as success because the signal was delivered, even though the process may still be
        // running.
        std::printf("SUCCESS: Sent termination signal to the process with PID %u (child of PID %u).\n",
                    result.pid, result.parent);
        break;
    }
  }
  return status;
}

int run(const std::vector<std::string>& args) {
  const auto options = taskkill::parse_args(args);
  if (!options) {
    std::fprintf(stderr, "ERROR: %s\n%s\n", options.error().c_str(), taskkill::USAGE);
    return EXIT_FAILED;
  }
  // Must come before the pid is used: with /? and no /PID, options->pid is still its default 0,
  // not a choice of the user.
  if (options->help) {
    std::printf("%s\n", taskkill::USAGE);
    return EXIT_OK;
  }
  const taskkill::Pid pid = options->pid;
  // The refusal has to happen here, before the kill: the POSIX kill_processes does not repeat this
  // check on the pid it is given.
  if (taskkill::is_protected(pid)) {
    std::fprintf(stderr, "ERROR: The process with PID %u cannot be terminated by this tool.\n", pid);
    return EXIT_FAILED;
  }
  const auto results = taskkill::kill_processes(pid, options->force, options->tree);
  // Handled before report, which would return EXIT_OK for an empty list.
  if (results.empty()) {
    std::fprintf(stderr, "ERROR: The process \"%u\" not found.\n", pid);
    return EXIT_NOT_FOUND;
  }
  return report(results);
}

}  // namespace

int main(int argc, char** argv) {
  // Leaves out the program name in argv[0], as parse_args would reject it as an invalid option.
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = run(args);
  std::fflush(stdout);
  return status;
}
