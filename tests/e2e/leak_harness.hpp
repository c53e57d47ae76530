// Shared by the leak end-to-end tests: one brain_split run in a private
// TMPDIR, watched from outside, and the questions asked afterwards: is any
// process of that run still there, is anything left in its TMPDIR.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"
#include "vant_harness.hpp"
#include "tests/common/run_leftovers.hpp"

namespace leak_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vant_e2e::eventually;

// How long leftovers may take to go: a broker whose home is removed notices
// within a quarter second, an interrupted run gives its children 2 seconds.
constexpr auto SETTLE = 5000ms;

struct RunProcess {
  std::uint32_t pid = 0;
  std::string cmdline;  // arguments joined by blanks
};

// NUL-separated entries of /proc/<pid>/cmdline or environ.
inline std::vector<std::string> entries(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const auto end = bytes.find('\0', start);
    out.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// A file of /proc/<pid>/; empty once the process has gone, also when it goes
// while being read (the read then fails with ESRCH).
inline std::string read_proc_file(const fs::path& path) {
  try {
    return e2e::read_file(path);
  } catch (const std::exception&) {
    return {};
  }
}

// Every live process whose environment says it belongs to the run that got
// `tmpdir`: brain_split itself and whatever it started (brokers, brains, a
// broker's stand-in, status probes, taskkill), found by the inherited TMPDIR
// or by a VANT_HOME inside it. Zombies are not counted.
inline std::vector<RunProcess> processes_of(const std::string& tmpdir) {
  std::vector<RunProcess> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    bool ours = false;
    for (const auto& variable : entries(read_proc_file(entry.path() / "environ"))) {
      ours |= variable == "TMPDIR=" + tmpdir || variable.starts_with("VANT_HOME=" + tmpdir + "/");
    }
    const auto pid = static_cast<std::uint32_t>(std::stoul(name));
    if (!ours || !vant_e2e::alive(pid)) continue;
    std::string cmdline;
    for (const auto& arg : entries(read_proc_file(entry.path() / "cmdline")))
      cmdline += (cmdline.empty() ? "" : " ") + arg;
    found.push_back({pid, cmdline});
  }
  return found;
}

inline std::string describe(const std::vector<RunProcess>& processes) {
  std::string text;
  for (const auto& process : processes)
    text += "  " + std::to_string(process.pid) + " " + process.cmdline + "\n";
  return text;
}

inline std::string describe_tree(const fs::path& dir) {
  std::string text;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(dir, error))
    text += "  " + entry.path().string() + "\n";
  return text;
}

// One brain_split run with TMPDIR set to a directory of its own. Its output
// is read on a thread of its own: a daemon that outlived the run would hold
// the inherited pipes open, and the test must still come to its checks. On
// destruction whatever is left of the run is killed, so a failing test does
// not leak into the next one.
//
// `pipeline`, when given, is a bash command line that runs brain_split as
// "$0" "$@" inside a pipeline of the caller's (`"$0" "$@" | head -c 10`); the
// run is then that bash (brain_split itself when the line execs it), and its
// status is what the line makes it.
class BrainSplitRun {
 public:
  explicit BrainSplitRun(std::vector<std::string> args,
                         std::vector<std::pair<std::string, std::string>> env = {},
                         const std::string& pipeline = "") {
    auto dir = platform::TempDir::create();
    if (!dir) throw std::runtime_error("temp dir: " + dir.error().render());
    tmpdir_.emplace(std::move(*dir));
    platform::Command command;
    command.program = e2e::bin("brain_split");
    command.args = std::move(args);
    if (!pipeline.empty()) {
      command.args.insert(command.args.begin(), {"-c", pipeline, command.program});
      command.program = "/bin/bash";
    }
    command.env_overrides = std::move(env);
    command.env_overrides.emplace_back("TMPDIR", tmpdir_->path());
    command.stdin_mode = platform::StdinMode::empty;
    command.stdout_mode = platform::OutputMode::pipe;
    command.stderr_mode = platform::OutputMode::pipe;
    auto child = platform::spawn(command);
    if (!child) throw std::runtime_error("spawn brain_split: " + child.error().render());
    child_.emplace(std::move(*child));
    reader_ = std::thread([this] {
      auto output = child_->read_output();
      std::lock_guard lock(read_mutex_);
      if (output) output_ = std::move(*output);
      read_done_ = true;
      read_ended_.notify_all();
    });
  }
  BrainSplitRun(const BrainSplitRun&) = delete;
  BrainSplitRun& operator=(const BrainSplitRun&) = delete;
  ~BrainSplitRun() {
    (void)child_->terminate();
    (void)child_->wait();
    kill_leftovers();
    if (reader_.joinable()) reader_.join();
  }

  const std::string& tmpdir() const { return tmpdir_->path(); }
  std::uint32_t pid() const { return child_->pid(); }

  // The run's exit status once it has ended within `limit`.
  std::optional<platform::ExitStatus> wait_exit(std::chrono::milliseconds limit) {
    std::optional<platform::ExitStatus> status;
    eventually(
        [&] {
          auto state = child_->try_wait();
          if (state && *state) status = **state;
          return status.has_value();
        },
        limit);
    return status;
  }

  std::vector<RunProcess> processes() const { return processes_of(tmpdir()); }

  // True once nothing of the run is alive and its TMPDIR holds nothing of
  // it (test_support::holds_nothing_of_the_run), both
  // within SETTLE; otherwise a test failure that lists what is left.
  void expect_nothing_left() {
    const bool gone = eventually([&] { return processes().empty(); }, SETTLE);
    EXPECT_TRUE(gone) << "still running:\n" << describe(processes());
    const bool empty = eventually([&] { return test_support::holds_nothing_of_the_run(tmpdir()); }, SETTLE);
    EXPECT_TRUE(empty) << "left in " << tmpdir() << ":\n" << describe_tree(tmpdir());
  }

  // True once both outputs have reached their end within `limit`, as a
  // caller reading them through a pipe sees it: nothing the run started
  // holds them open any more. False when something still does at `limit`.
  bool output_ends_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(read_mutex_);
    return read_ended_.wait_for(lock, limit, [&] { return read_done_; });
  }

  // The run's output, complete once it and everything holding its pipes
  // have ended.
  const platform::CapturedOutput& output() {
    kill_leftovers();
    if (reader_.joinable()) reader_.join();
    return output_;
  }

 private:
  void kill_leftovers() {
    for (const auto& process : processes()) {
      e2e::run({"/bin/kill", {"-KILL", std::to_string(process.pid)}, {}, 5000ms});
    }
  }

  std::optional<platform::TempDir> tmpdir_;
  std::optional<platform::Child> child_;
  std::mutex read_mutex_;
  std::condition_variable read_ended_;
  bool read_done_ = false;  // guarded by read_mutex_
  std::thread reader_;
  platform::CapturedOutput output_;  // written under read_mutex_
};

// A run that ends by itself: how it must end and what it must print.
struct FinishedRun {
  const char* name;
  const char* faults;  // VANT_FAULT of the run's daemons
  int exit_code;
  std::vector<std::string> messages;
};

// Names a row in test listings instead of dumping its bytes.
inline void PrintTo(const FinishedRun& row, std::ostream* out) { *out << row.name; }

// Runs brain_split with the row's faults and checks its exit, that nothing
// of it is left, and (last, since it waits for the pipes) its output.
inline void check_finished_run(const FinishedRun& row, std::chrono::milliseconds limit) {
  SCOPED_TRACE(row.name);
  BrainSplitRun run({}, {{"VANT_FAULT", row.faults}});
  const auto status = run.wait_exit(limit);
  ASSERT_TRUE(status) << "brain_split still running after " << limit.count() << " ms";
  EXPECT_EQ(status->code, row.exit_code);
  run.expect_nothing_left();
  const auto& output = run.output();
  for (const auto& message : row.messages) {
    EXPECT_NE(output.stdout_bytes.find("\n" + message + "\n"), std::string::npos)
        << "missing: " << message << "\n"
        << output.stdout_bytes << output.stderr_bytes;
  }
}

}  // namespace leak_e2e
