// The daemon fixture and the two brain-split scenarios. Every failure of a
// scenario panics at a statement of this file, so the reported locations
// point here, right after the fixture's record of that scenario has been
// written; the platform-backed DaemonOps is at the end.
#include "suite/brain_split.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "platform/env.hpp"
#include "platform/executable_path.hpp"
#include "platform/file.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "platform/process_suspend.hpp"
#include "platform/std_streams.hpp"
#include "platform/utf8.hpp"
#include "runner/runner.hpp"
#include "suite/daemon_exe.hpp"
#include "suite/fixture_record.hpp"

namespace brain_split {

namespace {

std::string breadcrumb_path(const std::string& home) { return home + "/" + std::string(BREADCRUMB_NAME); }

// One line of the test's captured output, after the record: a conclusion
// that the failure text that follows does not state.
void note(const std::string& line) { std::cerr << line << '\n'; }

// The scenario running on this thread. The fixture operations add to its
// record; its failures show the record just before their panic report.
class ScenarioRun {
 public:
  explicit ScenarioRun(DaemonOps& ops)
      : ops_(ops), record_(ops.now()), keep_home_(ops.keep_failed_home()), outer_(current_) {
    current_ = this;
  }
  ScenarioRun(const ScenarioRun&) = delete;
  ScenarioRun& operator=(const ScenarioRun&) = delete;
  ~ScenarioRun() { current_ = outer_; }

  static ScenarioRun* current() noexcept { return current_; }
  DaemonOps& ops() noexcept { return ops_; }
  FixtureRecord& record() noexcept { return record_; }
  void home_made(DaemonHome& home) noexcept { home_ = &home; }

  // Once, right before a failure's panic report: keeps the home when asked
  // and writes the record into the test's output (standard error when the
  // output is not captured).
  void show() {
    if (shown_) return;
    shown_ = true;
    if (keep_home_ && home_ != nullptr) {
      const auto kept = home_->keep();
      record_.action(ops_.now(), kept ? "home kept: " + *kept + " (" + std::string(KEEP_HOME_VARIABLE) + "=1)"
                                      : "home could not be kept: " + kept.error().render());
    }
    std::cerr << record_.render();
  }

 private:
  static thread_local ScenarioRun* current_;
  DaemonOps& ops_;
  FixtureRecord record_;
  bool keep_home_;
  ScenarioRun* outer_;
  DaemonHome* home_ = nullptr;
  bool shown_ = false;
};

thread_local ScenarioRun* ScenarioRun::current_ = nullptr;

void record_action(std::string text) {
  if (auto* run = ScenarioRun::current()) run->record().action(run->ops().now(), std::move(text));
}

void record_observation(Subject subject, std::string key, std::string text) {
  if (auto* run = ScenarioRun::current()) {
    run->record().observe(subject, run->ops().now(), std::move(key), std::move(text));
  }
}

// Before a failure: the record of the scenario on this thread, if any.
void show_record() {
  if (auto* run = ScenarioRun::current()) run->show();
}

// `result` as it is, with the record shown first when it holds the error
// that the caller is about to fail with.
template <class T>
platform::Result<T> shown_if_error(platform::Result<T> result) {
  if (!result) show_record();
  return result;
}

// `holds` as it is, with the record shown first when it is false.
bool shown_if_false(bool holds) {
  if (!holds) show_record();
  return holds;
}

// "taskkill /PID 42 /F /T" for the record.
std::string command_line(const platform::Command& command) {
  std::string text = command.program.substr(command.program.find_last_of("/\\") + 1);
  for (const auto& arg : command.args) text += " " + arg;
  return text;
}

// A child started with empty stdin and both outputs captured.
platform::Result<std::unique_ptr<ChildProcess>> start_captured(DaemonOps& ops, platform::Command command) {
  command.stdin_mode = platform::StdinMode::empty;
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  command.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
  return ops.spawn(command);
}

// Reads both outputs to their end, then waits for the child. A wait error is
// returned; a failed read of the output panics here.
platform::Result<platform::CommandOutput> finish_captured(ChildProcess& child) {
  auto output = runner::expect_value(shown_if_error(child.read_output()), runner::UNEXPECTED_ERROR_TEXT);
  auto status = child.wait();
  if (!status) return std::unexpected(status.error());
  return platform::CommandOutput{*status, std::move(output)};
}

// A child run to its end; start and wait errors are returned.
platform::Result<platform::CommandOutput> run_captured(DaemonOps& ops, platform::Command command) {
  auto child = start_captured(ops, std::move(command));
  if (!child) return std::unexpected(child.error());
  return finish_captured(**child);
}

// Shared by both waits: polls until an id other than `unwanted` appears or the
// window ends; no attempt starts at or after the deadline.
std::optional<std::uint32_t> poll_breadcrumb(DaemonOps& ops, const std::string& breadcrumb,
                                             std::optional<std::uint32_t> unwanted, Clock::duration window) {
  const auto deadline = ops.now() + window;
  while (ops.now() < deadline) {
    const auto pid = read_brain_pid(ops, breadcrumb);
    if (pid && pid != unwanted) return pid;
    ops.sleep(READY_POLL);
  }
  return std::nullopt;
}

// "signal 9 (SIGKILL)": the names of the signals whose numbers every POSIX
// system shares; others by number only.
std::string describe_signal(int signal) {
  static constexpr std::pair<int, std::string_view> NAMES[] = {
      {1, "SIGHUP"}, {2, "SIGINT"},  {3, "SIGQUIT"},  {4, "SIGILL"},   {6, "SIGABRT"},
      {8, "SIGFPE"}, {9, "SIGKILL"}, {11, "SIGSEGV"}, {14, "SIGALRM"}, {15, "SIGTERM"}};
  std::string text = "signal " + std::to_string(signal);
  for (const auto& [number, name] : NAMES) {
    if (number == signal) text += " (" + std::string(name) + ")";
  }
  return text;
}

// "exited with status 2", "was killed by signal 9 (SIGKILL)".
std::string describe_exit(const platform::ExitStatus& status) {
  return status.code ? "exited with status " + std::to_string(*status.code)
                     : "was killed by " + describe_signal(status.signal.value_or(0));
}

// Asks, without waiting, whether the daemon's own process has ended, and
// keeps the answer in the record.
platform::Result<std::optional<platform::ExitStatus>> observe_daemon(ChildProcess& daemon) {
  auto state = daemon.try_wait();
  if (!state) {
    record_observation(Subject::broker, "unknown",
                       "vant daemon run: state unknown: " + state.error().render());
  } else if (!*state) {
    record_observation(Subject::broker, "running", "vant daemon run is running");
  } else {
    const std::string how = describe_exit(**state);
    record_observation(Subject::broker, how, "vant daemon run " + how);
  }
  return state;
}

// When the daemon's own process has already ended, the line that says so
// and how (`when`: "before the brain came up"), for after the record.
std::optional<std::string> daemon_exit_cause(ChildProcess& daemon, std::string_view when) {
  const auto state = observe_daemon(daemon);
  if (!state || !*state) return std::nullopt;
  return "vant daemon run " + describe_exit(**state) + " " + std::string(when);
}

// The end of a scenario that failed: the record, then the daemon's exit if
// that is the cause, just before the panic that follows.
void show_failure(const std::optional<std::string>& cause) {
  show_record();
  if (cause) note(*cause);
}

// What both scenarios start with: the home, the daemon started in it and the
// first brain's id. Each step runs only when the one before it succeeded;
// each scenario then checks them in order at statements of its own, so that
// every failure keeps its location.
struct Start {
  platform::Result<std::unique_ptr<DaemonHome>> home;
  std::string exe;
  std::string breadcrumb;
  platform::Result<std::unique_ptr<ChildProcess>> daemon =
      std::unexpected(platform::Error(platform::ErrorKind::other, "not started"));
  std::optional<std::uint32_t> first;
};

Start start_daemon_and_wait(DaemonOps& ops) {
  Start start{.home = make_home(ops), .exe = {}, .breadcrumb = {}, .first = std::nullopt};
  if (!start.home) return start;
  if (auto* run = ScenarioRun::current()) run->home_made(**start.home);
  const std::string& home = (*start.home)->path();
  start.exe = ops.daemon_exe_path();
  start.breadcrumb = breadcrumb_path(home);
  start.daemon = spawn_daemon(ops, start.exe, home);
  if (start.daemon) start.first = wait_for_brain_pid(ops, start.breadcrumb, ops.brain_wait());
  return start;
}

// No first brain: the daemon is terminated, not awaited.
void give_up_before_first_brain(ChildProcess& daemon) {
  const auto cause = daemon_exit_cause(daemon, "before the brain came up");
  terminate_daemon(daemon);
  show_failure(cause);
}

// No new brain: the first brain's tree is killed again and the daemon
// terminated, not awaited.
void give_up_without_respawn(DaemonOps& ops, ChildProcess& daemon, std::uint32_t first) {
  const auto cause = daemon_exit_cause(daemon, "before the brain was respawned");
  kill_process_tree_holding_broker(ops, daemon, first);
  terminate_daemon(daemon);
  show_failure(cause);
}

}  // namespace

std::optional<std::uint32_t> parse_brain_pid(std::string_view text) {
  // The JSON reader stops at a NUL byte and skips a leading byte order mark;
  // neither is JSON whitespace, so both make the text invalid here.
  if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF")) {
    return std::nullopt;
  }
  // Non-throwing, strict (trailing text is an error), no comments. Integers
  // above u64 max come back as floats and are rejected below like 1.0 or 1e3.
  const auto document = nlohmann::json::parse(text, nullptr, false, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto member = document.find("pid");
  if (member == document.end() || !member->is_number_unsigned()) return std::nullopt;
  // A larger number is no process id; cutting it to 32 bits would name some
  // other process, which the scenarios would then kill.
  const std::uint64_t pid = member->get<std::uint64_t>();
  if (pid > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}

std::optional<std::uint32_t> read_brain_pid(DaemonOps& ops, const std::string& breadcrumb) {
  const auto text = ops.read_file(breadcrumb, BREADCRUMB_MAX_BYTES);
  if (!text) {
    if (text.error().kind() == platform::ErrorKind::not_found) {
      record_observation(Subject::breadcrumb, "missing", "breadcrumb missing");
    } else {
      const std::string why = text.error().render();
      record_observation(Subject::breadcrumb, "unreadable: " + why, "breadcrumb unreadable: " + why);
    }
    return std::nullopt;
  }
  const auto pid = platform::is_valid_utf8(*text) ? parse_brain_pid(*text) : std::nullopt;
  if (!pid) {
    // Whatever the bytes, one kind of observation: a daemon rewriting its
    // breadcrumb with new garbage on every read still folds into one line.
    record_observation(Subject::breadcrumb, "not valid",
                       "breadcrumb not valid yet: " + quote_daemon_text(*text));
    return std::nullopt;
  }
  record_observation(Subject::breadcrumb, "pid " + std::to_string(*pid),
                     "breadcrumb names pid " + std::to_string(*pid));
  return pid;
}

std::optional<std::uint32_t> read_brain_pid(const std::string& breadcrumb) {
  RealDaemonOps ops;
  return read_brain_pid(ops, breadcrumb);
}

std::optional<std::uint32_t> wait_for_brain_pid(DaemonOps& ops, const std::string& breadcrumb,
                                                Clock::duration window) {
  return poll_breadcrumb(ops, breadcrumb, std::nullopt, window);
}

std::optional<std::uint32_t> wait_for_new_brain_pid(DaemonOps& ops, const std::string& breadcrumb,
                                                    std::uint32_t old, Clock::duration window) {
  return poll_breadcrumb(ops, breadcrumb, old, window);
}

platform::Result<std::unique_ptr<DaemonHome>> make_home(DaemonOps& ops) {
  auto home = ops.make_home();
  if (home) {
    record_action("home " + (*home)->path());
  } else {
    record_action("could not create a daemon home in " + ops.home_parent() + ": " + home.error().render());
  }
  return home;
}

platform::Result<std::unique_ptr<ChildProcess>> spawn_daemon(DaemonOps& ops, const std::string& exe,
                                                             const std::string& home) {
  platform::Command command;
  command.program = exe;
  command.args = {"daemon", "run"};
  command.env_overrides = {{"VANT_HOME", home}};
  command.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
  auto daemon = ops.spawn(command);
  if (daemon) {
    record_action("started " + exe + " daemon run: pid " + std::to_string((*daemon)->pid()));
  } else {
    record_action("could not start " + exe + ": " + daemon.error().render());
  }
  return daemon;
}

bool daemon_reports_running(DaemonOps& ops, const std::string& exe, const std::string& home) {
  platform::Command command;
  command.program = exe;
  command.args = {"daemon", "status"};
  command.env_overrides = {{"VANT_HOME", home}};
  const auto result = run_captured(ops, std::move(command));
  if (!result) record_action("vant daemon status could not run: " + result.error().render());
  const auto output = runner::expect_value(shown_if_error(result), "run vant daemon status");
  const bool running =
      platform::utf8_lossy(output.output.stdout_bytes).find(RUNNING_TEXT) != std::string::npos;
  const std::string exit = output.status.render();
  if (running) {
    record_observation(Subject::status, "running, exit " + exit, "status: running, exit " + exit);
  } else {
    record_observation(Subject::status, "not running, exit " + exit,
                       "status: not running, exit " + exit + ", said " +
                           quote_daemon_text(first_line(output.output.stdout_bytes)));
  }
  return running;
}

void kill_process_tree(DaemonOps& ops, std::uint32_t pid) {
  // The kill's outcome is ignored, but the record keeps it: a kill that
  // failed explains a brain that was not respawned later on.
  const std::string target = "the process tree of " + std::to_string(pid);
  auto tool = ops.find_program("taskkill");
  if (!tool) {
    record_action("could not start taskkill to kill " + target + ": " + tool.error().render());
    return;
  }
  platform::Command command;
  command.program = *tool;
  command.args = {"/PID", std::to_string(pid), "/F", "/T"};
  const std::string line = command_line(command);
  auto child = start_captured(ops, command);
  if (!child) {
    record_action("could not start " + *tool + " to kill " + target + ": " + child.error().render());
    return;
  }
  const auto result = finish_captured(**child);
  if (!result) {
    record_action(line + ": could not be awaited: " + result.error().render());
  } else if (result->status.success()) {
    record_action(line + ": exit 0");
  } else {
    const auto& output = result->output;
    const std::string_view error = output.stderr_bytes.empty() ? output.stdout_bytes : output.stderr_bytes;
    record_action(line + ": exit " + result->status.render() + ", said " +
                  quote_daemon_text(first_line(error)));
  }
}

void kill_process_tree_holding_broker(DaemonOps& ops, ChildProcess& daemon, std::uint32_t pid) {
  const bool held = daemon.suspend().has_value();
  record_action(held ? "vant daemon run suspended" : "vant daemon run could not be suspended");
  try {
    kill_process_tree(ops, pid);
  } catch (...) {
    if (held) (void)daemon.resume();
    throw;
  }
}

bool daemon_still_running(ChildProcess& daemon) {
  const auto state = observe_daemon(daemon);
  return state.has_value() && !state->has_value();
}

void terminate_daemon(ChildProcess& daemon) {
  const auto terminated = daemon.terminate();
  if (terminated) {
    record_action("vant daemon run terminated");
    return;
  }
  record_action("vant daemon run could not be terminated: " + terminated.error().render());
  (void)daemon.resume();
}

void stop_daemon(ChildProcess& daemon) {
  terminate_daemon(daemon);
  const auto status = daemon.wait();
  record_action(status ? "vant daemon run " + describe_exit(*status)
                       : "vant daemon run could not be awaited: " + status.error().render());
}

Clock::duration seed_anchor_survives_brain_cycle(DaemonOps& ops) {
  ScenarioRun run(ops);
  Start start = start_daemon_and_wait(ops);
  const auto home =
      runner::expect_value(shown_if_error(std::move(start.home)), runner::UNEXPECTED_ERROR_TEXT);
  const auto daemon = runner::expect_value(shown_if_error(std::move(start.daemon)), "spawn vant daemon run");
  if (!start.first) {
    give_up_before_first_brain(*daemon);
    runner::panic("brain child never signalled ready");
  }
  const std::uint32_t first = *start.first;
  const std::string& exe = start.exe;
  runner::check(shown_if_false(daemon_reports_running(ops, exe, home->path())),
                "seed anchor must answer once the daemon is up");

  kill_process_tree(ops, first);
  const auto killed = ops.now();

  // The status answer must hold on every pass while the brain is replaced.
  const auto deadline = killed + ops.brain_wait();
  std::optional<std::uint32_t> respawned;
  Clock::duration respawn_time{};
  while (ops.now() < deadline) {
    if (!shown_if_false(daemon_reports_running(ops, exe, home->path()))) {
      runner::panic("seed anchor dropped during a brain respawn \u2014 it must not ride the brain");
    }
    const auto pid = read_brain_pid(ops, start.breadcrumb);
    if (pid && *pid != first) {
      respawn_time = ops.now() - killed;
      respawned = pid;
      break;
    }
    ops.sleep(RESPAWN_POLL);
  }
  if (!respawned) {
    give_up_without_respawn(ops, *daemon, first);
    runner::panic("supervisor did not respawn the brain");
  }
  const std::uint32_t fresh = *respawned;
  if (first == fresh) show_record();
  runner::assert_ne(first, fresh, "the respawned brain is a fresh process");
  runner::check(shown_if_false(daemon_reports_running(ops, exe, home->path())),
                "seed anchor must still answer after the brain respawned");
  runner::check(shown_if_false(daemon_still_running(*daemon)),
                "broker must survive the brain cycle (it is the anchor)");

  kill_process_tree_holding_broker(ops, *daemon, fresh);
  stop_daemon(*daemon);
  return respawn_time;
}

Clock::duration broker_survives_brain_kill_and_respawns_it(DaemonOps& ops) {
  ScenarioRun run(ops);
  Start start = start_daemon_and_wait(ops);
  const auto home =
      runner::expect_value(shown_if_error(std::move(start.home)), runner::UNEXPECTED_ERROR_TEXT);
  const auto daemon = runner::expect_value(shown_if_error(std::move(start.daemon)), "spawn vant daemon run");
  if (!start.first) {
    give_up_before_first_brain(*daemon);
    runner::panic("brain child never signalled ready (no brain.ready breadcrumb)");
  }
  const std::uint32_t first = *start.first;
  runner::check(shown_if_false(daemon_still_running(*daemon)),
                "broker must still be running after the brain came up");

  kill_process_tree(ops, first);
  const auto killed = ops.now();

  // No pause: the first attempt reads the breadcrumb as soon as taskkill is done.
  const auto fresh = wait_for_new_brain_pid(ops, start.breadcrumb, first, ops.brain_wait());
  const Clock::duration respawn_time = ops.now() - killed;
  if (!fresh) {
    give_up_without_respawn(ops, *daemon, first);
    runner::panic("supervisor did not respawn the brain after it was killed");
  }
  if (first == *fresh) show_record();
  runner::assert_ne(first, *fresh, "the respawned brain is a fresh process");
  runner::check(shown_if_false(daemon_still_running(*daemon)),
                "broker must survive the brain death (it is the always-up anchor)");

  kill_process_tree_holding_broker(ops, *daemon, *fresh);
  stop_daemon(*daemon);
  return respawn_time;
}

// The test bodies. Their names' positions are the tests' recorded spans.
// Each attaches its scenario's respawn time to its result, which a stress run
// shows per test as a distribution; a plain run's reports do not show it.
void seed_anchor_survives_brain_cycle() {
  RealDaemonOps ops;
  runner::record_duration(RESPAWN_TIME, seed_anchor_survives_brain_cycle(ops));
}

void broker_survives_brain_kill_and_respawns_it() {
  RealDaemonOps ops;
  runner::record_duration(RESPAWN_TIME, broker_survives_brain_kill_and_respawns_it(ops));
}

namespace {

// The folder at `from`, as it is, moved to `to`, or else a copy of every
// file there that can be read (a folder still in use cannot be moved on
// Windows; files another process holds locked are left out of the copy).
platform::Result<void> move_or_copy_folder(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  // The strings are UTF-8; a plain char path would be read in the ANSI code
  // page on Windows.
  const fs::path source(std::u8string(from.begin(), from.end()));
  const fs::path target(std::u8string(to.begin(), to.end()));
  std::error_code error;
  fs::rename(source, target, error);
  if (!error) return {};
  std::error_code copy_error;
  if (!fs::create_directory(target, copy_error))
    return std::unexpected(platform::Error::from_os(error.value()));
  for (fs::recursive_directory_iterator it(source, copy_error), end; !copy_error && it != end;
       it.increment(copy_error)) {
    std::error_code ignored;
    const auto copy = target / fs::relative(it->path(), source, ignored);
    if (it->is_directory(ignored)) {
      fs::create_directories(copy, ignored);
    } else {
      fs::copy_file(it->path(), copy, ignored);
    }
  }
  return {};
}

class PlatformHome final : public DaemonHome {
 public:
  explicit PlatformHome(platform::TempDir dir) : dir_(std::move(dir)) {}
  const std::string& path() const override { return dir_.path(); }
  // Moved away, the folder is no longer the TempDir's to remove, neither
  // when this goes away nor by the clean-up of an interrupted run.
  platform::Result<std::string> keep() override {
    std::string kept = dir_.path() + "-kept";
    if (auto moved = move_or_copy_folder(dir_.path(), kept); !moved) return std::unexpected(moved.error());
    return kept;
  }

 private:
  platform::TempDir dir_;
};

class PlatformChild final : public ChildProcess {
 public:
  explicit PlatformChild(platform::Child child) : child_(std::move(child)) {}
  std::uint32_t pid() const override { return child_.pid(); }
  platform::Result<std::optional<platform::ExitStatus>> try_wait() override { return child_.try_wait(); }
  platform::Result<void> terminate() override { return child_.terminate(); }
  platform::Result<platform::ExitStatus> wait() override { return child_.wait(); }
  platform::Result<platform::CapturedOutput> read_output() override { return child_.read_output(); }
  platform::Result<void> suspend() override { return platform::suspend_process(child_.pid()); }
  platform::Result<void> resume() override { return platform::resume_process(child_.pid()); }

 private:
  platform::Child child_;
};

}  // namespace

std::string path_beside(std::string_view executable, std::string_view file_name) {
  const auto separator = executable.find_last_of("/\\");
  if (separator == std::string_view::npos) return std::string(file_name);
  std::string path(executable.substr(0, separator + 1));
  path += file_name;
  return path;
}

platform::Result<std::string> built_in_daemon_exe() {
  using daemon_exe::VANT_EXE_BESIDE_SUITE;
  using daemon_exe::VANT_EXE_PATH;
  if constexpr (VANT_EXE_BESIDE_SUITE) {
    // Resolved once: every scenario of a run starts the same daemon.
    static const platform::Result<std::string> beside = []() -> platform::Result<std::string> {
      auto executable = platform::current_executable();
      if (!executable) return std::unexpected(executable.error());
      return path_beside(*executable, VANT_EXE_PATH);
    }();
    return beside;
  } else {
    return std::string(VANT_EXE_PATH);
  }
}

std::expected<bool, std::string> keep_home_setting() {
  const auto value = platform::env_raw(std::string(KEEP_HOME_VARIABLE));
  if (!value || *value == "0") return false;
  if (*value == "1") return true;
  return std::unexpected(std::string(KEEP_HOME_VARIABLE) + " must be 0 or 1, not " +
                         quote_daemon_text(*value));
}

bool suite_settings_are_good() {
  const auto keep_home = keep_home_setting();
  if (keep_home) return true;
  platform::use_binary_standard_streams();
  const std::string line = "error: " + keep_home.error() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  return false;
}

RealDaemonOps::RealDaemonOps() : daemon_exe_(built_in_daemon_exe()) {}

RealDaemonOps::RealDaemonOps(std::string daemon_exe) : daemon_exe_(std::move(daemon_exe)) {}

platform::Result<std::unique_ptr<DaemonHome>> RealDaemonOps::make_home() {
  auto dir = platform::TempDir::create();
  if (!dir) return std::unexpected(dir.error());
  return std::make_unique<PlatformHome>(std::move(*dir));
}

std::string RealDaemonOps::daemon_exe_path() const {
  return runner::expect_value(shown_if_error(daemon_exe_),
                              "the vant daemon beside this executable cannot be found");
}

std::string RealDaemonOps::home_parent() const { return platform::temp_directory(); }

platform::Result<std::unique_ptr<ChildProcess>> RealDaemonOps::spawn(const platform::Command& command) {
  auto child = platform::spawn(command);
  if (!child) return std::unexpected(child.error());
  return std::make_unique<PlatformChild>(std::move(*child));
}

platform::Result<std::string> RealDaemonOps::find_program(const std::string& name) {
  return platform::find_program(name);
}

platform::Result<std::string> RealDaemonOps::read_file(const std::string& path, std::size_t max_bytes) {
  return platform::read_file(path, max_bytes);
}

Clock::time_point RealDaemonOps::now() { return Clock::now(); }

void RealDaemonOps::sleep(Clock::duration duration) { std::this_thread::sleep_for(duration); }

// A value other than 0 or 1 has stopped the run before any test started.
bool RealDaemonOps::keep_failed_home() const { return keep_home_setting().value_or(false); }

}  // namespace brain_split
