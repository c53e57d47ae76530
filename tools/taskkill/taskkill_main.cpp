// Entry point of the bundled process-tree killer: parses the Windows-style
// command line, refuses targets it must never touch, kills, and reports one
// line per process.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/taskkill/proc_table.hpp"
#include "tools/taskkill/taskkill_args.hpp"
#include "tools/taskkill/tree_kill.hpp"

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_NOT_FOUND = 128;

int report(const std::vector<taskkill::KillResult>& results, const taskkill::Options& options) {
  int status = EXIT_OK;
  for (const auto& result : results) {
    const auto& p = result.process;
    if (result.error != 0) {
      std::fprintf(stderr,
                   "ERROR: The process with PID %d (child of PID %d) could not be terminated.\nReason: %s.\n",
                   p.pid, p.ppid, std::strerror(result.error));
      status = EXIT_FAILED;
    } else if (options.force) {
      std::printf("SUCCESS: The process with PID %d (child of PID %d) has been terminated.\n", p.pid, p.ppid);
    } else {
      std::printf("SUCCESS: Sent termination signal to the process with PID %d (child of PID %d).\n", p.pid,
                  p.ppid);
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
  if (options->help) {
    std::printf("%s\n", taskkill::USAGE);
    return EXIT_OK;
  }
  const pid_t pid = options->pid;
  // 0 and 1 are the kernel's and init; this process and its ancestors would
  // take the killer down with the tree before it finished.
  if (pid == 0 || pid == 1 || taskkill::is_self_or_ancestor(pid)) {
    std::fprintf(stderr, "ERROR: The process with PID %d cannot be terminated by this tool.\n", pid);
    return EXIT_FAILED;
  }
  const auto root = taskkill::read_proc(pid);
  if (!root || root->is_dead()) {
    std::fprintf(stderr, "ERROR: The process \"%d\" not found.\n", pid);
    return EXIT_NOT_FOUND;
  }
  std::vector<taskkill::KillResult> results;
  if (options->tree) {
    results = taskkill::kill_tree(*root, options->force);
  } else if (auto one = taskkill::kill_one(*root, options->force); one.error != ESRCH) {
    results.push_back(one);
  }
  if (results.empty()) {  // ended before it could be signalled
    std::fprintf(stderr, "ERROR: The process \"%d\" not found.\n", pid);
    return EXIT_NOT_FOUND;
  }
  return report(results, *options);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = run(args);
  std::fflush(stdout);
  return status;
}
