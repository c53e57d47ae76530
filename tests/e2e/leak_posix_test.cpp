// Nothing of a brain_split run outlives it: after a passing run, after runs
// that fail at the various checks of both tests, and after every way a run
// can end early (a write error, fail-fast, a colour expansion error, an
// interrupt, SIGKILL), no process of the run (broker, brain, stand-in,
// sentinel) is left and its TMPDIR, where the daemon homes live, is empty.
// POSIX only: the run's processes are found through /proc and ended by
// signals (leak_harness.hpp).
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "leak_harness.hpp"

namespace {

using namespace std::chrono_literals;
using leak_e2e::BrainSplitRun;
using leak_e2e::FinishedRun;
namespace fs = std::filesystem;

constexpr auto RUN_LIMIT = 60'000ms;

// After these failures the suite leaves the daemon running: the runner's
// clean-up at its end stops it (and it would go away by itself once the test
// has removed its home).
TEST(Leak, FinishedRunsLeaveNoProcessAndAnEmptyTmpdir) {
  const FinishedRun runs[] = {
      {"both tests pass",
       "",
       0,
       {"test broker_survives_brain_kill_and_respawns_it ... ok",
        "test seed_anchor_survives_brain_cycle ... ok"}},
      {"broker exits once the brain is up",
       "broker-exit-on-ready",
       101,
       {"broker must still be running after the brain came up",
        "seed anchor must answer once the daemon is up"}},
      {"status never answers, daemon left running",
       "status-silent",
       101,
       {"seed anchor must answer once the daemon is up"}},
      {"status drops while the brain is dead",
       "status-drop-on-brain-death",
       101,
       {"seed anchor dropped during a brain respawn \u2014 it must not ride the brain"}},
      {"broker exits after the respawn",
       "broker-exit-after-respawn",
       101,
       {"broker must survive the brain death (it is the always-up anchor)",
        "seed anchor must still answer after the brain respawned"}},
      {"broker exits after the respawn, status still answers",
       "broker-exit-after-respawn,status-always-running",
       101,
       {"broker must survive the brain cycle (it is the anchor)"}},
  };
  for (const auto& row : runs) leak_e2e::check_finished_run(row, RUN_LIMIT);
}

// A compiled terminfo entry (legacy format) with eight colours, whose setaf
// cannot be expanded ("%s" of a number): the first coloured word fails.
std::string entry_with_a_broken_setaf() {
  constexpr int COLORS = 13, SGR0 = 39, SETAF = 359, SETAB = 360;
  const std::string names = "leakterm|setaf that fails to expand";
  const std::vector<std::pair<int, std::string>> strings{
      {SGR0, "\x1b[m"}, {SETAF, "%p1%s"}, {SETAB, "\x1b[4%p1%dm"}};
  std::string table;
  std::vector<std::int16_t> offsets(SETAB + 1, -1);
  for (const auto& [index, value] : strings) {
    offsets[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(table.size());
    table += value + '\0';
  }
  std::string bytes;
  const auto put = [&](int value) {
    bytes += static_cast<char>(value & 0xff);
    bytes += static_cast<char>((value >> 8) & 0xff);
  };
  for (const int field : {0432, static_cast<int>(names.size() + 1), 0, COLORS + 1,
                          static_cast<int>(offsets.size()), static_cast<int>(table.size())}) {
    put(field);
  }
  bytes += names + '\0';
  if (bytes.size() % 2 != 0) bytes += '\0';  // numbers start on an even offset
  for (int number = 0; number < COLORS; ++number) put(-1);
  put(8);
  for (const auto offset : offsets) put(offset);
  return bytes + table;
}

// A terminfo directory outside the run's TMPDIR holding that entry.
class BrokenTerminfo {
 public:
  BrokenTerminfo() {
    auto dir = platform::TempDir::create();
    if (!dir) throw std::runtime_error("temp dir: " + dir.error().render());
    dir_.emplace(std::move(*dir));
    std::filesystem::create_directories(dir_->path() + "/l");
    std::ofstream(dir_->path() + "/l/leakterm", std::ios::binary) << entry_with_a_broken_setaf();
  }
  const std::string& path() const { return dir_->path(); }

 private:
  std::optional<platform::TempDir> dir_;
};

// One way a run ends while its daemons are up.
struct Ending {
  const char* name;
  std::vector<std::string> args;
  e2e::Env env;
  const char* pipeline;  // bash line around the run (BrainSplitRun), or ""
  const char* signal;    // sent once both tests wait for a respawn, or nullptr
  std::optional<int> exit_code;
  std::optional<int> exit_signal;
  const char* says;  // in what the run prints, or ""
};

void PrintTo(const Ending& row, std::ostream* out) { *out << row.name; }

// The seed anchor test fails at once and is reported, while the broker test
// waits 30 s for a respawn with its daemon up: an early end at that first
// report has a daemon to clean up.
constexpr const char* ONE_FAILS_ONE_WAITS = "status-silent,no-respawn";
// Both tests wait 30 s for a respawn, the seed anchor test probing the
// daemon's status all along: stopping the daemon fails it at once.
constexpr const char* BOTH_WAIT = "no-respawn";
// The runs that end by themselves do so within seconds, not after a window.
constexpr auto EARLY_END_LIMIT = 20'000ms;

class LeakEnding : public ::testing::TestWithParam<Ending> {};

// Every way a run can end while its tests' daemons run leaves nothing behind
// (no process of the run, its TMPDIR empty) and ends as it should; after a
// signal, no test result is reported.
TEST_P(LeakEnding, NothingIsLeftAndTheRunEndsAsItShould) {
  const Ending& row = GetParam();
  std::optional<BrokenTerminfo> terminfo;
  e2e::Env env = row.env;
  for (auto& [name, value] : env) {
    if (value == "<terminfo>") value = terminfo.emplace().path();
  }
  BrainSplitRun run(row.args, env, row.pipeline);

  if (row.signal != nullptr) {
    // Both brains killed and not respawned, both brokers up: the tests are
    // in their respawn windows.
    const auto in_respawn_windows = [&] {
      int brokers = 0, brains = 0;
      for (const auto& process : run.processes()) {
        brokers += process.cmdline.ends_with(" daemon run");
        brains += process.cmdline.find(" daemon brain ") != std::string::npos;
      }
      int breadcrumbs = 0;
      std::error_code error;
      for (const auto& home : fs::directory_iterator(run.tmpdir(), error)) {
        breadcrumbs += fs::exists(home.path() / "brain.ready", error);
      }
      return brokers == 2 && brains == 0 && breadcrumbs == 2;
    };
    ASSERT_TRUE(vant_e2e::eventually(in_respawn_windows, 15'000ms)) << leak_e2e::describe(run.processes());
    // The runner alone, not its process group: its children learn of the
    // end only from the runner's clean-up (or the sentinel's).
    vant_e2e::send_signal(run.pid(), row.signal);
  }

  const auto status = run.wait_exit(row.signal != nullptr ? leak_e2e::SETTLE : EARLY_END_LIMIT);
  ASSERT_TRUE(status) << "the run did not end";
  EXPECT_EQ(status->code, row.exit_code);
  EXPECT_EQ(status->signal, row.exit_signal);
  run.expect_nothing_left();
  const auto& output = run.output();
  EXPECT_NE((output.stdout_bytes + output.stderr_bytes).find(row.says), std::string::npos)
      << output.stdout_bytes << output.stderr_bytes;
  if (row.signal != nullptr) {
    EXPECT_EQ(output.stdout_bytes, "\nrunning 2 tests\n") << "a result was reported after the signal";
  }
}

// Both tests at once, whatever the machine's thread count.
const std::vector<std::string> BOTH_AT_ONCE{"--test-threads", "2"};

std::vector<std::string> with_both_at_once(std::vector<std::string> args) {
  args.insert(args.end(), BOTH_AT_ONCE.begin(), BOTH_AT_ONCE.end());
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnding, LeakEnding,
    ::testing::Values(
        Ending{"standard_output_closed_by_its_reader",
               BOTH_AT_ONCE,
               {{"VANT_FAULT", ONE_FAILS_ONE_WAITS}},
               R"("$0" "$@" | head -c 10 >/dev/null; exit "${PIPESTATUS[0]}")",
               nullptr,
               101,
               std::nullopt,
               ""},
        // The run's standard streams go to a pipe that ends only once no
        // process holds it: a daemon left running would hold it for good.
        Ending{"log_file_write_error",
               with_both_at_once({"--logfile", "/dev/full"}),
               {{"VANT_FAULT", ONE_FAILS_ONE_WAITS}},
               R"("$0" "$@" 2>&1 | cat; exit "${PIPESTATUS[0]}")",
               nullptr,
               101,
               std::nullopt,
               "error: No space left on device"},
        Ending{"fail_fast",
               with_both_at_once({"-Z", "unstable-options", "--fail-fast"}),
               {{"VANT_FAULT", ONE_FAILS_ONE_WAITS}, {"TESTRUN_UNSTABLE", "1"}},
               "",
               nullptr,
               101,
               std::nullopt,
               "test seed_anchor_survives_brain_cycle ... FAILED"},
        Ending{"colour_expansion_error",
               with_both_at_once({"--color", "always"}),
               {{"VANT_FAULT", ONE_FAILS_ONE_WAITS}, {"TERM", "leakterm"}, {"TERMINFO", "<terminfo>"}},
               "",
               nullptr,
               101,
               std::nullopt,
               "error: non-number on stack with %s"},
        Ending{"sigint", BOTH_AT_ONCE, {{"VANT_FAULT", BOTH_WAIT}}, "", "INT", std::nullopt, SIGINT, ""},
        Ending{"sigterm", BOTH_AT_ONCE, {{"VANT_FAULT", BOTH_WAIT}}, "", "TERM", std::nullopt, SIGTERM, ""},
        Ending{"sighup", BOTH_AT_ONCE, {{"VANT_FAULT", BOTH_WAIT}}, "", "HUP", std::nullopt, SIGHUP, ""},
        // No core file of the runner where the machine would write one.
        Ending{"sigquit",
               BOTH_AT_ONCE,
               {{"VANT_FAULT", BOTH_WAIT}},
               R"(ulimit -c 0; exec "$0" "$@")",
               "QUIT",
               std::nullopt,
               SIGQUIT,
               ""},
        // Nothing of the runner's own runs: the sentinel cleans up.
        Ending{"sigkill", BOTH_AT_ONCE, {{"VANT_FAULT", BOTH_WAIT}}, "", "KILL", std::nullopt, SIGKILL, ""}),
    [](const ::testing::TestParamInfo<Ending>& param_info) { return std::string(param_info.param.name); });

}  // namespace
