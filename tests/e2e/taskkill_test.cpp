// The bundled taskkill against real process trees, on every platform: a tree
// whose middle member keeps starting children is gone entirely after
// `/PID n /F /T`; without /T only the named process dies; an id that does not
// exist, refusals and bad arguments. The trees are tree_helper processes
// (tests/fixtures/tree_helper.cpp).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

e2e::RunResult taskkill(std::vector<std::string> args) {
  return e2e::run({e2e::bin("taskkill"), std::move(args), {}, 120s});
}

// Waits until `done` holds or the time is up; true when it held.
template <class Predicate>
bool eventually(Predicate done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::size_t count_lines(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1u : 0u;
  return lines;
}

// A tree_helper tree in a directory of its own. Every member holds the root's
// standard output, so its end is read only once the whole tree has ended.
// Tear-down asks any survivor to stop and waits for the tree, so no process
// outlives the test.
class TaskkillHelperTree : public ::testing::Test {
 protected:
  void start(const char* role) {
    auto dir = platform::TempDir::create();
    ASSERT_TRUE(dir) << dir.error().render();
    dir_ = std::move(*dir);
    platform::Command command;
    command.program = e2e::bin("tree_helper");
    command.args = {dir_->path(), role};
    command.stdin_mode = platform::StdinMode::empty;
    command.stdout_mode = platform::OutputMode::pipe;
    command.stderr_mode = platform::OutputMode::pipe;
    auto child = platform::spawn(command);
    ASSERT_TRUE(child) << child.error().render();
    root_ = std::move(*child);
    output_ = std::async(std::launch::async, [this] { return root_->read_output(); });
  }

  void TearDown() override {
    if (!root_) return;
    request_stop();
    if (output_.valid()) output_.wait();
    EXPECT_TRUE(root_->wait());
  }

  std::string root_pid() const { return std::to_string(root_->pid()); }

  // Number of members that have started so far (each creates DIR/<pid>).
  std::size_t started() const {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_->path(), error)) {
      const std::string name = entry.path().filename().string();
      count += name.find_first_not_of("0123456789") == std::string::npos ? 1u : 0u;
    }
    return count;
  }

  // Whether every member has ended, waiting up to `limit`.
  bool all_ended(std::chrono::milliseconds limit) {
    return output_.wait_for(limit) == std::future_status::ready;
  }

  void request_stop() { std::ofstream(fs::path(dir_->path()) / "stop").put('\n'); }

  // Whether the member with this id saw the stop request, i.e. was alive then.
  bool stopped(const std::string& pid) const {
    std::error_code error;
    return fs::exists(fs::path(dir_->path()) / (pid + ".stopped"), error);
  }
  std::size_t stopped_count() const {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_->path(), error)) {
      count += entry.path().extension() == ".stopped" ? 1u : 0u;
    }
    return count;
  }

  std::optional<platform::TempDir> dir_;
  std::optional<platform::Child> root_;
  std::future<platform::Result<platform::CapturedOutput>> output_;
};

TEST_F(TaskkillHelperTree, TreeWithSpawningMemberIsGoneAfterForcedTreeKill) {
  ASSERT_NO_FATAL_FAILURE(start("root"));
  // root -> spawner -> leaves, the spawner starting one leaf after another.
  ASSERT_TRUE(eventually([&] { return started() >= 10; }, 60s)) << "the tree did not grow";
  const std::size_t seen = started();

  const auto result = taskkill({"/PID", root_pid(), "/F", "/T"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("SUCCESS: The process with PID " + root_pid() + " (child of PID "),
            std::string::npos)
      << result.out;
  EXPECT_GE(count_lines(result.out), seen) << "one line per process ended:\n" << result.out;

  EXPECT_TRUE(all_ended(30s)) << "processes of the tree survived the kill";
  const auto status = root_->wait();
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_FALSE(status->success()) << status->render();
}

TEST_F(TaskkillHelperTree, WithoutTreeOnlyTheProcessItselfDies) {
  ASSERT_NO_FATAL_FAILURE(start("root"));
  ASSERT_TRUE(eventually([&] { return started() >= 3; }, 60s)) << "the tree did not grow";

  // Options in any order, either prefix, any case.
  const auto result = taskkill({"-f", "/pId", root_pid()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.rfind("SUCCESS: The process with PID " + root_pid() + " (child of PID ", 0), 0u)
      << result.out;
  EXPECT_EQ(count_lines(result.out), 1u) << result.out;

  // The descendants live on: they answer the stop request, the root does not.
  request_stop();
  ASSERT_TRUE(all_ended(60s)) << "the descendants did not stop";
  EXPECT_FALSE(stopped(root_pid()));
  EXPECT_GE(stopped_count(), 2u) << "the spawner and at least one leaf must have survived";
  const auto status = root_->wait();
  ASSERT_TRUE(status) << status.error().render();
  EXPECT_FALSE(status->success()) << status->render();
}

TEST(Taskkill, PidThatNoLongerExistsExits128) {
  platform::Command command;
  command.program = e2e::bin("tree_helper");
  command.args = {".", "exit"};
  command.stdin_mode = platform::StdinMode::empty;
  auto child = platform::spawn(command);
  ASSERT_TRUE(child) << child.error().render();
  const std::string pid = std::to_string(child->pid());
  ASSERT_TRUE(child->wait());
  child->close();
  const auto result = taskkill({"/PID", pid, "/F", "/T"});
  EXPECT_EQ(result.exit_code, 128);
  EXPECT_NE(result.err.find("not found"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST(Taskkill, RefusesTheIdleProcessAndItsOwnAncestors) {
  // The test process is taskkill's parent: killing its tree would take taskkill along.
  for (const std::string& pid : {std::string("0"), std::to_string(platform::current_process_id())}) {
    const auto result = taskkill({"/PID", pid, "/F", "/T"});
    EXPECT_EQ(result.exit_code, 1) << pid;
    EXPECT_NE(result.err.find("cannot be terminated"), std::string::npos) << result.err;
  }
}

TEST(Taskkill, BadArgumentsExit1WithUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/F", "/T"},
      {"/PID"},
      {"/PID", "abc"},
      {"/PID", "-5"},
      {"/PID", "12x"},
      {"/PID", "99999999999999999999"},
      {"/PID", "5", "/PID", "6"},
      {"/Q", "/PID", "5"},
      {"PID", "5"},
      {"/", "/PID", "5"},
  };
  for (const auto& args : cases) {
    const auto result = taskkill(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(result.exit_code, 1) << joined;
    EXPECT_NE(result.err.find("ERROR: "), std::string::npos) << joined << result.err;
    EXPECT_NE(result.err.find("Usage: taskkill /PID <pid> [/F] [/T]"), std::string::npos) << joined;
    EXPECT_EQ(result.out, "") << joined;
  }
}

}  // namespace
