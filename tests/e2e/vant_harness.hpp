// Shared by the vant end-to-end tests: a broker started in its own temporary
// home and stopped (with everything it left behind) when the test ends, small
// readers of the breadcrumb and (POSIX) of /proc/PID/stat, and process
// checks that work on every OS.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "support/e2e_support.hpp"

namespace vant_e2e {

using namespace std::chrono_literals;

inline std::string vant() { return e2e::bin("vant"); }

// Polls `done` every 5 ms until it holds or `limit` has passed.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct ProcInfo {
  char state = '?';
  std::uint32_t parent = 0;
};

// From /proc/<pid>/stat; nothing once the process is gone. POSIX only.
inline std::optional<ProcInfo> proc_info(std::uint32_t pid) {
  // read_file never throws, also not for a process that ends mid-read.
  const std::string text = e2e::read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(text.substr(close + 1));
  ProcInfo info;
  rest >> info.state >> info.parent;
  return info;
}

// Process checks that ask the system the programs run on (POSIX: /proc;
// Windows: process objects and a process snapshot), so that a process id is
// never looked up in the other system's numbering (under Wine, /proc lists
// Linux processes). Defined per OS (vant_process_posix.cpp,
// vant_process_win32.cpp).

// Alive: exists and has not ended (POSIX: is not a zombie waiting to be
// reaped).
bool alive(std::uint32_t pid);

// Children of `parent` (POSIX: zombies included; Windows: processes whose
// recorded parent id is `parent`, ended ones that are still listed included).
std::vector<std::uint32_t> children_of(std::uint32_t parent);

// Live children of `parent`.
inline std::vector<std::uint32_t> live_children_of(std::uint32_t parent) {
  auto children = children_of(parent);
  std::erase_if(children, [](std::uint32_t pid) { return !alive(pid); });
  return children;
}

// Kills a process tree with the bundled taskkill (/F /T).
inline void kill_tree(std::uint32_t pid) {
  const auto result =
      e2e::run({e2e::bin("taskkill"), {"/PID", std::to_string(pid), "/F", "/T"}, {}, 10'000ms});
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
}

// Ends every process that runs with VANT_HOME=`home` in its environment
// (POSIX: read from /proc; every process of the bundled daemon carries it,
// also a worker started in a session and environment of its own), again and
// again until none has been seen for a while, so that one started meanwhile
// goes too; bounded at 10 s. Windows: nothing (a daemon's brains die with
// its broker's job, and the faults whose workers escape it are tested on
// POSIX only).
void end_home_processes(const std::string& home);

// True once the process `pid`, a brain whose broker has ended, is gone (or
// soon after: POSIX delivers the broker's death to it asynchronously).
// Defined per OS (vant_process_posix.cpp, vant_process_win32.cpp).
bool brain_ended(std::uint32_t pid);

struct Breadcrumb {
  std::uint32_t pid = 0;
  unsigned generation = 0;
};

inline std::optional<Breadcrumb> read_breadcrumb(const std::string& home) {
  std::ifstream in(home + "/brain.ready");
  if (!in) return std::nullopt;
  const auto json = nlohmann::json::parse(in, nullptr, false);
  if (!json.is_object() || !json.contains("pid") || !json["pid"].is_number_unsigned()) return std::nullopt;
  return Breadcrumb{json["pid"].get<std::uint32_t>(), json.value("generation", 0u)};
}

inline e2e::RunResult run_vant(const std::string& home, std::vector<std::string> args,
                               const std::string& faults = "") {
  e2e::RunSpec request{vant(), std::move(args), {{"VANT_HOME", home}, {"VANT_FAULT", faults}}, 10'000ms};
  return e2e::run(request);
}

inline e2e::RunResult status(const std::string& home, const std::string& faults = "") {
  return run_vant(home, {"daemon", "status"}, faults);
}

// A command line that runs `program args...` through /bin/sh with the
// standard descriptors whose digits `closed` lists (for example "02") closed.
inline std::vector<std::string> with_closed_descriptors(const std::string& closed, const std::string& program,
                                                        const std::vector<std::string>& args) {
  std::string script = "exec \"$0\" \"$@\"";
  for (const char fd : closed) script += std::string(" ") + fd + ">&-";
  std::vector<std::string> line{"-c", script, program};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

inline void send_signal(std::uint32_t pid, const char* signal) {
  const auto result = e2e::run({"/bin/kill", {std::string("-") + signal, std::to_string(pid)}, {}, 5'000ms});
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

// How a Daemon's broker is started.
struct DaemonSetup {
  std::string faults{};          // VANT_FAULT
  std::string home{};            // below the test's temp dir; empty: "home"
  std::string closed_std_fds{};  // standard descriptors the broker starts without, e.g. "012"
};

// A broker in a fresh home. The destructor kills the broker, removes the
// home, waits for every process the test registered (brains, stand-ins)
// and every child the broker still had to be gone, and ends whatever still
// runs with the home (end_home_processes), so no test leaves anything
// running, whatever it asserted first.
class Daemon {
 public:
  explicit Daemon(std::string faults = "", std::string home = "")
      : Daemon(DaemonSetup{std::move(faults), std::move(home), ""}) {}
  explicit Daemon(DaemonSetup setup) : faults_(std::move(setup.faults)) {
    auto temp = platform::TempDir::create();
    if (!temp) throw std::runtime_error("temp dir: " + temp.error().render());
    temp_.emplace(std::move(*temp));
    home_ = setup.home.empty() ? temp_->path() + "/home" : temp_->path() + "/" + setup.home;
    std::filesystem::create_directories(home_);
    platform::Command command{vant(), {"daemon", "run"}, {{"VANT_HOME", home_}, {"VANT_FAULT", faults_}}};
    if (!setup.closed_std_fds.empty()) {
      // The shell execs the broker, so the pid stays the broker's.
      command.args = with_closed_descriptors(setup.closed_std_fds, command.program, command.args);
      command.program = "/bin/sh";
    }
    auto child = platform::spawn(command);
    if (!child) throw std::runtime_error("spawn vant: " + child.error().render());
    broker_.emplace(std::move(*child));
  }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;
  ~Daemon() {
    stop();
    end_home_processes(home_);
  }

  // Kills the broker and removes the home, as the destructor does, but
  // leaves what outlives them for the test to look at (and the destructor
  // to end).
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    for (auto pid : children_of(pid())) watched_.push_back(pid);
    (void)broker_->terminate();
    (void)broker_->wait();
    temp_->remove();
    for (auto pid : watched_) eventually([&] { return !alive(pid); }, 3000ms);
  }

  const std::string& home() const { return home_; }
  std::uint32_t pid() const { return broker_->pid(); }
  platform::Child& child() { return *broker_; }
  bool broker_running() {
    auto state = broker_->try_wait();
    return state && !state->has_value();
  }
  // Processes to wait out at the end (they may outlive the broker).
  void watch(std::uint32_t pid) { watched_.push_back(pid); }

  // The breadcrumb once it names a pid other than `old` (0: any pid).
  std::optional<Breadcrumb> wait_breadcrumb(std::uint32_t old = 0, std::chrono::milliseconds limit = 3000ms) {
    std::optional<Breadcrumb> found;
    eventually(
        [&] {
          found = read_breadcrumb(home_);
          return found && found->pid != old;
        },
        limit);
    if (found && found->pid != old) {
      watch(found->pid);
      return found;
    }
    return std::nullopt;
  }

 private:
  std::string faults_;
  std::optional<platform::TempDir> temp_;
  std::string home_;
  std::optional<platform::Child> broker_;
  std::vector<std::uint32_t> watched_;
  bool stopped_ = false;
};

}  // namespace vant_e2e
