// Shared by the tests that run the scenarios against the bundled daemon: a
// VANT_FAULT guard, DaemonOps that remember every process id the scenario met,
// and the check that none of those processes outlives the scenario.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "support/process_probe.hpp"
#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"
#include "suite/brain_split.hpp"

namespace suite_daemon {

// Sets VANT_FAULT for the daemons started while it lives.
class FaultGuard {
 public:
  explicit FaultGuard(const std::string& faults) { platform::set_env("VANT_FAULT", faults); }
  ~FaultGuard() { platform::unset_env("VANT_FAULT"); }
  FaultGuard(const FaultGuard&) = delete;
  FaultGuard& operator=(const FaultGuard&) = delete;
};

// The real operations, remembering the broker's pid and every brain pid read.
// A window, when given, replaces the scenarios' 30-second brain wait.
class RecordingOps final : public brain_split::DaemonOps {
 public:
  explicit RecordingOps(std::optional<brain_split::Clock::duration> window = std::nullopt)
      : window_(window) {}
  // Another daemon program than the bundled one.
  RecordingOps(std::string daemon_exe, brain_split::Clock::duration window)
      : real_(std::move(daemon_exe)), window_(window) {}

  std::set<std::uint32_t> pids;

  platform::Result<std::unique_ptr<brain_split::DaemonHome>> make_home() override {
    return real_.make_home();
  }
  std::string home_parent() const override { return real_.home_parent(); }
  std::string daemon_exe_path() const override { return real_.daemon_exe_path(); }
  platform::Result<std::unique_ptr<brain_split::ChildProcess>> spawn(
      const platform::Command& command) override {
    auto child = real_.spawn(command);
    if (child && command.args == std::vector<std::string>{"daemon", "run"}) pids.insert((*child)->pid());
    return child;
  }
  platform::Result<std::string> find_program(const std::string& name) override {
    return real_.find_program(name);
  }
  platform::Result<std::string> read_file(const std::string& path, std::size_t max_bytes) override {
    auto text = real_.read_file(path, max_bytes);
    if (text) {
      if (const auto pid = brain_split::parse_brain_pid(*text)) pids.insert(*pid);
    }
    return text;
  }
  brain_split::Clock::time_point now() override { return real_.now(); }
  void sleep(brain_split::Clock::duration duration) override { real_.sleep(duration); }
  brain_split::Clock::duration brain_wait() const override { return window_.value_or(real_.brain_wait()); }

 private:
  brain_split::RealDaemonOps real_;
  std::optional<brain_split::Clock::duration> window_;
};

inline void expect_all_gone(const std::set<std::uint32_t>& pids) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (const auto pid : pids) {
    while (process_probe::alive(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(process_probe::alive(pid)) << "process " << pid << " outlived its scenario";
  }
}

enum class Scenario { seed, broker };

// Runs the scenario against the bundled daemon with its panic report kept
// out of the test output; returns the panic message, or nothing on success.
// Afterwards no process of its daemon may remain. `window` shortens the
// brain wait (nothing: the real 30 seconds).
inline std::optional<std::string> run_against_daemon(
    Scenario scenario, std::optional<brain_split::Clock::duration> window = std::nullopt) {
  RecordingOps ops(window);
  runner::CaptureBuffer buffer;
  auto previous = runner::set_thread_capture(&buffer);
  std::optional<std::string> message;
  try {
    if (scenario == Scenario::seed) {
      brain_split::seed_anchor_survives_brain_cycle(ops);
    } else {
      brain_split::broker_survives_brain_kill_and_respawns_it(ops);
    }
  } catch (const runner::Panic& panic) {
    message = panic.message();
  }
  runner::set_thread_capture(previous);
  EXPECT_FALSE(ops.pids.empty());
  expect_all_gone(ops.pids);
  return message;
}

struct FaultRow {
  std::string fault;
  Scenario scenario;
  std::optional<std::string> message;  // nothing: the scenario passes
};

inline std::string row_name(const FaultRow& row) {
  return row.fault + (row.scenario == Scenario::seed ? " / seed" : " / broker");
}

inline void run_fault_rows(const std::vector<FaultRow>& rows,
                           std::optional<brain_split::Clock::duration> window = std::nullopt) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row_name(row));
    FaultGuard fault(row.fault);
    EXPECT_EQ(run_against_daemon(row.scenario, window), row.message);
  }
}

// The faults that make a scenario run a brain wait out, each with the failure
// it must end in.
inline const std::vector<FaultRow>& window_fault_rows() {
  static const std::vector<FaultRow> rows{
      {"no-ready", Scenario::seed, "brain child never signalled ready"},
      {"no-ready", Scenario::broker, "brain child never signalled ready (no brain.ready breadcrumb)"},
      {"no-respawn", Scenario::seed, "supervisor did not respawn the brain"},
      {"no-respawn", Scenario::broker, "supervisor did not respawn the brain after it was killed"},
      {"same-pid", Scenario::seed, "supervisor did not respawn the brain"},
      {"same-pid", Scenario::broker, "supervisor did not respawn the brain after it was killed"},
  };
  return rows;
}

// A test name for a row: "no_respawn_seed".
inline std::string row_test_name(const FaultRow& row) {
  std::string name = row.fault + (row.scenario == Scenario::seed ? "_seed" : "_broker");
  for (char& c : name) {
    if (c == '-' || c == ',') c = '_';
  }
  return name;
}

}  // namespace suite_daemon
