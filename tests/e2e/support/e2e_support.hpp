// Helpers for end-to-end tests: run a built executable with arguments and
// environment, collect what it prints and how it ended, with a watchdog.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

// Environment overrides of a run, as name and value.
using Env = std::vector<std::pair<std::string, std::string>>;

// `env` with one more override.
Env with(Env env, std::string key, std::string value);

struct RunSpec {
  std::string program;  // absolute path; see bin()
  std::vector<std::string> args;
  Env env;  // overrides
  std::chrono::milliseconds timeout{120'000};
};

struct RunResult {
  std::optional<int> exit_code;  // absent when ended by a signal
  std::optional<int> signal;
  std::string out;
  std::string err;
  bool timed_out = false;
};

// Runs to completion with empty stdin and both outputs captured. A run that
// outlives its timeout is killed and reported with timed_out set.
RunResult run(const RunSpec& request);

// Absolute path of a built executable (build/bin/<name>).
std::string bin(std::string_view name);
// Whole contents of a file, bytes as they are; empty when it cannot be read.
std::string read_file(const std::string& path);
// Contents of a file below the source root, e.g. "suite/brain_split.cpp".
std::string read_source(std::string_view relative_path);

// The suite's two tests.
inline constexpr const char* BROKER_TEST = "broker_survives_brain_kill_and_respawns_it";
inline constexpr const char* SEED_TEST = "seed_anchor_survives_brain_cycle";
// The runner's unstable options switched on.
inline const Env UNSTABLE{{"TESTRUN_UNSTABLE", "1"}};

// A run of the built brain_split.
RunResult brain_split(std::vector<std::string> args, Env env = {});

}  // namespace e2e
