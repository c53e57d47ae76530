// The POSIX side of the bundled taskkill: a shell tree that keeps forking
// while it is killed, forced (SIGKILL) and graceful (SIGTERM) alike, checked
// through /proc; init is refused.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "platform/machinery/spawn.hpp"
#include "support/e2e_support.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* MARK_VAR = "TASKKILL_E2E_MARK";

// A value that only the processes of one test carry in their environment.
std::string new_mark() {
  static int counter = 0;
  return std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Live (not zombie) processes whose environment carries the mark.
std::vector<std::uint32_t> live_marked(const std::string& mark) {
  const std::string needle = std::string(MARK_VAR) + "=" + mark + '\0';
  std::vector<std::uint32_t> pids;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return pids;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name(entry->d_name);
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string env = read_all("/proc/" + name + "/environ") + '\0';
    if (env.find(needle) == std::string::npos) continue;
    const std::string stat = read_all("/proc/" + name + "/stat");
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
    pids.push_back(static_cast<std::uint32_t>(std::stoul(name)));
  }
  ::closedir(dir);
  return pids;
}

// Waits until `done` holds or the time is up; true when it held.
template <class Predicate>
bool holds_within(Predicate done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

platform::Child start_marked_shell(const std::string& script, const std::string& mark) {
  platform::Command command;
  command.program = "/bin/sh";
  command.args = {"-c", script};
  command.env_overrides = {{MARK_VAR, mark}};
  command.stdin_mode = platform::StdinMode::empty;
  auto child = platform::spawn(command);
  EXPECT_TRUE(child) << child.error().render();
  return std::move(*child);
}

e2e::RunResult run_taskkill(std::vector<std::string> args) {
  return e2e::run({e2e::bin("taskkill"), std::move(args), {}, 60s});
}

// Kills whatever a failed test left behind, again while a survivor forks.
void sweep(const std::string& mark) {
  for (int round = 0; round < 100; ++round) {
    const auto left = live_marked(mark);
    if (left.empty()) return;
    for (const auto pid : left) ::kill(static_cast<pid_t>(pid), SIGKILL);
    std::this_thread::sleep_for(10ms);
  }
}

class TaskkillTree : public ::testing::TestWithParam<bool> {};

TEST_P(TaskkillTree, ForkingThreeLevelTreeIsEntirelyGone) {
  const bool force = GetParam();
  const std::string mark = new_mark();
  // root sh -> middle sh -> sleeps, the middle one forking without pause,
  // up to a bound: a slow kill (a sanitizer build, a busy machine) must not
  // run the machine out of process ids, which fails every other test too.
  auto root = start_marked_shell(
      "sh -c 'sleep 100 & i=0; while [ $i -lt 3000 ]; do sleep 100 & i=$((i+1)); done; wait' & wait", mark);
  ASSERT_TRUE(holds_within([&] { return live_marked(mark).size() >= 20; })) << "tree did not grow";

  std::vector<std::string> args = {"/PID", std::to_string(root.pid()), "/T"};
  if (force) args.push_back("/F");
  const auto result = run_taskkill(args);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string root_line =
      force ? "SUCCESS: The process with PID " + std::to_string(root.pid()) + " (child of PID "
            : "SUCCESS: Sent termination signal to the process with PID " + std::to_string(root.pid()) +
                  " (child of PID ";
  EXPECT_NE(result.out.find(root_line), std::string::npos) << result.out;

  const auto status = root.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, force ? SIGKILL : SIGTERM);
  std::vector<std::uint32_t> left;
  EXPECT_TRUE(holds_within([&] { return (left = live_marked(mark)).empty(); }, 5s))
      << left.size() << " processes of the tree survived, e.g. pid " << left.front();
  sweep(mark);
}

INSTANTIATE_TEST_SUITE_P(ForcedAndGraceful, TaskkillTree, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "forced" : "graceful"; });

TEST(TaskkillPosix, RefusesInit) {
  const auto result = run_taskkill({"/PID", "1", "/F", "/T"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("cannot be terminated"), std::string::npos) << result.err;
}

}  // namespace
