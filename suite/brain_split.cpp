// The daemon fixture and the two brain-split scenarios. Every failure of a
// scenario panics at a statement of this file, so the reported locations
// point here; the platform-backed DaemonOps is at the end.
#include "suite/brain_split.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "platform/executable_path.hpp"
#include "platform/file.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "platform/utf8.hpp"
#include "runner/runner.hpp"
#include "suite/daemon_exe.hpp"

namespace brain_split {

namespace {

std::string breadcrumb_path(const std::string& home) { return home + "/" + std::string(BREADCRUMB_NAME); }

// One line of the test's captured output: why a step went wrong, where the
// failure text that follows (or an ignored step) does not say it.
void note(const std::string& line) { std::cerr << line << '\n'; }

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
platform::Result<platform::CapturedOutput> finish_captured(ChildProcess& child) {
  auto output = runner::expect_value(child.read_output(), runner::UNEXPECTED_ERROR_TEXT);
  auto status = child.wait();
  if (!status) return std::unexpected(status.error());
  return output;
}

// A child run to its end; start and wait errors are returned.
platform::Result<platform::CapturedOutput> run_captured(DaemonOps& ops, platform::Command command) {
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

// When the daemon's own process has already ended, one line that says so and
// how, before the failure that it explains (`when`: "before the brain came
// up"). Nothing while it runs.
void note_daemon_exit(ChildProcess& daemon, std::string_view when) {
  const auto state = daemon.try_wait();
  if (!state || !*state) return;
  const platform::ExitStatus& status = **state;
  const std::string how = status.code ? "exited with status " + std::to_string(*status.code)
                                      : "was killed by " + describe_signal(status.signal.value_or(0));
  note("vant daemon run " + how + " " + std::string(when));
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
  if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
  return parse_brain_pid(*text);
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
  if (!home) note("could not create a daemon home in " + ops.home_parent() + ": " + home.error().render());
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
  if (!daemon) note("could not start " + exe + ": " + daemon.error().render());
  return daemon;
}

bool daemon_reports_running(DaemonOps& ops, const std::string& exe, const std::string& home) {
  platform::Command command;
  command.program = exe;
  command.args = {"daemon", "status"};
  command.env_overrides = {{"VANT_HOME", home}};
  const auto output = runner::expect_value(run_captured(ops, std::move(command)), "run vant daemon status");
  return platform::utf8_lossy(output.stdout_bytes).find(RUNNING_TEXT) != std::string::npos;
}

void kill_process_tree(DaemonOps& ops, std::uint32_t pid) {
  // The kill's outcome is ignored, but a tool that never ran explains a
  // brain that was not respawned later on.
  const auto not_started = [pid](const std::string& program, const platform::Error& error) {
    note("could not start " + program + " to kill the process tree of " + std::to_string(pid) + ": " +
         error.render());
  };
  auto tool = ops.find_program("taskkill");
  if (!tool) {
    not_started("taskkill", tool.error());
    return;
  }
  platform::Command command;
  command.program = *tool;
  command.args = {"/PID", std::to_string(pid), "/F", "/T"};
  auto child = start_captured(ops, std::move(command));
  if (!child) {
    not_started(*tool, child.error());
    return;
  }
  (void)finish_captured(**child);
}

bool daemon_still_running(ChildProcess& daemon) {
  const auto state = daemon.try_wait();
  return state.has_value() && !state->has_value();
}

void stop_daemon(ChildProcess& daemon) {
  (void)daemon.terminate();
  (void)daemon.wait();
}

void seed_anchor_survives_brain_cycle(DaemonOps& ops) {
  const auto home = runner::expect_value(make_home(ops), runner::UNEXPECTED_ERROR_TEXT);
  const std::string exe = ops.daemon_exe_path();
  const std::string breadcrumb = breadcrumb_path(home->path());
  const auto daemon = runner::expect_value(spawn_daemon(ops, exe, home->path()), "spawn vant daemon run");

  const auto first = wait_for_brain_pid(ops, breadcrumb, ops.brain_wait());
  if (!first) {
    note_daemon_exit(*daemon, "before the brain came up");
    (void)daemon->terminate();
    runner::panic("brain child never signalled ready");
  }
  runner::check(daemon_reports_running(ops, exe, home->path()),
                "seed anchor must answer once the daemon is up");

  kill_process_tree(ops, *first);

  // The status answer must hold on every pass while the brain is replaced.
  const auto deadline = ops.now() + ops.brain_wait();
  std::optional<std::uint32_t> respawned;
  while (ops.now() < deadline) {
    if (!daemon_reports_running(ops, exe, home->path())) {
      runner::panic("seed anchor dropped during a brain respawn \u2014 it must not ride the brain");
    }
    const auto pid = read_brain_pid(ops, breadcrumb);
    if (pid && *pid != *first) {
      respawned = pid;
      break;
    }
    ops.sleep(RESPAWN_POLL);
  }
  if (!respawned) {
    note_daemon_exit(*daemon, "before the brain was respawned");
    kill_process_tree(ops, *first);
    (void)daemon->terminate();
    runner::panic("supervisor did not respawn the brain");
  }
  const std::uint32_t fresh = *respawned;
  runner::assert_ne(*first, fresh, "the respawned brain is a fresh process");
  runner::check(daemon_reports_running(ops, exe, home->path()),
                "seed anchor must still answer after the brain respawned");
  runner::check(daemon_still_running(*daemon), "broker must survive the brain cycle (it is the anchor)");

  kill_process_tree(ops, fresh);
  stop_daemon(*daemon);
}

void broker_survives_brain_kill_and_respawns_it(DaemonOps& ops) {
  const auto home = runner::expect_value(make_home(ops), runner::UNEXPECTED_ERROR_TEXT);
  const std::string exe = ops.daemon_exe_path();
  const std::string breadcrumb = breadcrumb_path(home->path());
  const auto daemon = runner::expect_value(spawn_daemon(ops, exe, home->path()), "spawn vant daemon run");

  const auto first = wait_for_brain_pid(ops, breadcrumb, ops.brain_wait());
  if (!first) {
    note_daemon_exit(*daemon, "before the brain came up");
    (void)daemon->terminate();
    runner::panic("brain child never signalled ready (no brain.ready breadcrumb)");
  }
  runner::check(daemon_still_running(*daemon), "broker must still be running after the brain came up");

  kill_process_tree(ops, *first);

  // No pause: the first attempt reads the breadcrumb as soon as taskkill is done.
  const auto fresh = wait_for_new_brain_pid(ops, breadcrumb, *first, ops.brain_wait());
  if (!fresh) {
    note_daemon_exit(*daemon, "before the brain was respawned");
    kill_process_tree(ops, *first);
    (void)daemon->terminate();
    runner::panic("supervisor did not respawn the brain after it was killed");
  }
  runner::assert_ne(*first, *fresh, "the respawned brain is a fresh process");
  runner::check(daemon_still_running(*daemon),
                "broker must survive the brain death (it is the always-up anchor)");

  kill_process_tree(ops, *fresh);
  stop_daemon(*daemon);
}

// The test bodies. Their names' positions are the tests' recorded spans.
void seed_anchor_survives_brain_cycle() {
  RealDaemonOps ops;
  seed_anchor_survives_brain_cycle(ops);
}

void broker_survives_brain_kill_and_respawns_it() {
  RealDaemonOps ops;
  broker_survives_brain_kill_and_respawns_it(ops);
}

namespace {

class PlatformHome final : public DaemonHome {
 public:
  explicit PlatformHome(platform::TempDir dir) : dir_(std::move(dir)) {}
  const std::string& path() const override { return dir_.path(); }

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

RealDaemonOps::RealDaemonOps() : daemon_exe_(built_in_daemon_exe()) {}

RealDaemonOps::RealDaemonOps(std::string daemon_exe) : daemon_exe_(std::move(daemon_exe)) {}

platform::Result<std::unique_ptr<DaemonHome>> RealDaemonOps::make_home() {
  auto dir = platform::TempDir::create();
  if (!dir) return std::unexpected(dir.error());
  return std::make_unique<PlatformHome>(std::move(*dir));
}

std::string RealDaemonOps::daemon_exe_path() const {
  return runner::expect_value(daemon_exe_, "the vant daemon beside this executable cannot be found");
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

}  // namespace brain_split
