// The brain-split suite: the daemon fixture operations (home, daemon start,
// breadcrumb reads and waits, status probe, tree kills, liveness, stop) and
// the two scenarios, written once against an injectable DaemonOps.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/machinery/spawn.hpp"

namespace brain_split {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds BRAIN_WAIT{30};
inline constexpr std::chrono::milliseconds READY_POLL{50};
inline constexpr std::chrono::milliseconds RESPAWN_POLL{100};
inline constexpr std::string_view BREADCRUMB_NAME = "brain.ready";
inline constexpr std::string_view RUNNING_TEXT = "daemon: running";
// The name under which each scenario attaches the time from the first tree
// kill's return to the first read of a new brain pid to its result.
inline constexpr std::string_view RESPAWN_TIME = "brain respawn";
// A breadcrumb larger than this is not a pid announcement; it reads as "no id"
// instead of being loaded whole on every poll.
inline constexpr std::size_t BREADCRUMB_MAX_BYTES = 64 * 1024;

// A private daemon home. Destroying it removes the directory and everything
// in it, errors ignored.
class DaemonHome {
 public:
  virtual ~DaemonHome() = default;
  virtual const std::string& path() const = 0;
  // Moves the directory, as it is, out of this owner's reach (a failed
  // scenario's home, kept on request): to the same path with "-kept" added,
  // or, where the system refuses to move a folder still in use (Windows), a
  // copy of what can be read there. Returns the path kept.
  virtual platform::Result<std::string> keep() = 0;
};

// A started child process. Destroying it releases the handle only; it never
// terminates the process.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual std::uint32_t pid() const = 0;
  virtual platform::Result<std::optional<platform::ExitStatus>> try_wait() = 0;
  virtual platform::Result<void> terminate() = 0;
  virtual platform::Result<platform::ExitStatus> wait() = 0;
  // Every piped stream read to its end, concurrently.
  virtual platform::Result<platform::CapturedOutput> read_output() = 0;
  // Suspends the whole process, so that it can start nothing, and lets it
  // go on. Only while it has not been awaited.
  virtual platform::Result<void> suspend() = 0;
  virtual platform::Result<void> resume() = 0;
};

// What the fixture needs from the outside world. The real implementation
// (RealDaemonOps) uses the platform layer; unit tests script a fake.
class DaemonOps {
 public:
  virtual ~DaemonOps() = default;
  virtual platform::Result<std::unique_ptr<DaemonHome>> make_home() = 0;
  // Where make_home creates homes, for the line that explains a failure.
  virtual std::string home_parent() const = 0;
  // The program of every daemon command.
  virtual std::string daemon_exe_path() const = 0;
  virtual platform::Result<std::unique_ptr<ChildProcess>> spawn(const platform::Command& command) = 0;
  virtual platform::Result<std::string> find_program(const std::string& name) = 0;
  virtual platform::Result<std::string> read_file(const std::string& path, std::size_t max_bytes) = 0;
  virtual Clock::time_point now() = 0;
  virtual void sleep(Clock::duration duration) = 0;
  // How long a scenario waits for a brain to come up and to come back.
  // Always BRAIN_WAIT in a real run; a test fixture may shorten it so that
  // a fault which runs the window out fails in seconds.
  virtual Clock::duration brain_wait() const { return BRAIN_WAIT; }
  // Whether a failed scenario leaves its home in place (BRAIN_SPLIT_KEEP_HOME).
  virtual bool keep_failed_home() const { return false; }
};

// BRAIN_SPLIT_KEEP_HOME: "1" keeps the home of a failed scenario, "0" or
// unset removes it as always. Any other value is an error, whose text names
// the variable.
inline constexpr std::string_view KEEP_HOME_VARIABLE = "BRAIN_SPLIT_KEEP_HOME";
std::expected<bool, std::string> keep_home_setting();
// Whether the suite's own settings are good; a bad one gets its "error: "
// line on standard error, and the caller ends the process with status 101
// before anything runs, as the runner does with a bad setting of its own.
bool suite_settings_are_good();

// `file_name` in the folder of `executable`, an absolute path as
// platform::current_executable() gives it: everything up to its last '/' or
// '\\' (Windows writes either), then `file_name`. Without a separator,
// `file_name` alone.
std::string path_beside(std::string_view executable, std::string_view file_name);

// The daemon fixed when the suite was built, as an absolute path: the
// VANT_EXE a user gave, or else the vant in the folder of the running
// executable (found once, on the first call).
platform::Result<std::string> built_in_daemon_exe();

// The platform-backed operations. The daemon program defaults to
// built_in_daemon_exe(); when that could not be found, the first scenario
// step that needs the program panics with the reason.
class RealDaemonOps final : public DaemonOps {
 public:
  RealDaemonOps();
  explicit RealDaemonOps(std::string daemon_exe);

  platform::Result<std::unique_ptr<DaemonHome>> make_home() override;
  std::string home_parent() const override;
  std::string daemon_exe_path() const override;
  platform::Result<std::unique_ptr<ChildProcess>> spawn(const platform::Command& command) override;
  platform::Result<std::string> find_program(const std::string& name) override;
  platform::Result<std::string> read_file(const std::string& path, std::size_t max_bytes) override;
  Clock::time_point now() override;
  void sleep(Clock::duration duration) override;
  bool keep_failed_home() const override;

 private:
  platform::Result<std::string> daemon_exe_;
};

// The fixture operations. Failures that make a scenario pointless panic (at a
// statement of brain_split.cpp); clean-up failures are ignored. While a
// scenario runs, the operations called on its thread add what they did and
// saw to its record (fixture_record.hpp), which the scenario writes into the
// test's output just before the report of a failure, and only then.

// The "pid" member of a breadcrumb text; nothing when the text is not exactly
// one JSON object whose "pid" is a non-negative integer (no fraction, no
// exponent) that fits a 32-bit process id. When "pid" appears more than once
// the last one counts.
std::optional<std::uint32_t> parse_brain_pid(std::string_view text);
// One attempt: missing, unreadable, oversized or non-UTF-8 files give nothing.
std::optional<std::uint32_t> read_brain_pid(DaemonOps& ops, const std::string& breadcrumb);
std::optional<std::uint32_t> read_brain_pid(const std::string& breadcrumb);

std::optional<std::uint32_t> wait_for_brain_pid(DaemonOps& ops, const std::string& breadcrumb,
                                                Clock::duration window);
// Like wait_for_brain_pid, but an id equal to `old` counts as not ready.
std::optional<std::uint32_t> wait_for_new_brain_pid(DaemonOps& ops, const std::string& breadcrumb,
                                                    std::uint32_t old, Clock::duration window);

// The fixture's two start steps. A failure is returned as it is; the
// fixture's record names the directory or program.
platform::Result<std::unique_ptr<DaemonHome>> make_home(DaemonOps& ops);
platform::Result<std::unique_ptr<ChildProcess>> spawn_daemon(DaemonOps& ops, const std::string& exe,
                                                             const std::string& home);
// Runs `exe daemon status` for the home; true when its stdout mentions
// "daemon: running". Panics when the command cannot be started or awaited.
bool daemon_reports_running(DaemonOps& ops, const std::string& exe, const std::string& home);
// `taskkill /PID <pid> /F /T`; every outcome but a failed read of its output
// is ignored (and kept in the fixture's record).
void kill_process_tree(DaemonOps& ops, std::uint32_t pid);
// kill_process_tree with the broker suspended first, for the last kill of a
// scenario: from then until its termination, which must follow, the broker
// can start nothing, so a supervisor that restarts a brain at once cannot
// leave one behind the stop. A kill that panics resumes the broker first.
void kill_process_tree_holding_broker(DaemonOps& ops, ChildProcess& daemon, std::uint32_t pid);
bool daemon_still_running(ChildProcess& daemon);
// Forced termination, not awaited; a broker that cannot be terminated is
// resumed, in case it was held.
void terminate_daemon(ChildProcess& daemon);
// terminate_daemon, then waits for the daemon process.
void stop_daemon(ChildProcess& daemon);

// The scenarios against any DaemonOps. A scenario that passes returns its
// respawn time: from the return of the first taskkill to the first read of a
// new brain id, to the resolution of its polls.
Clock::duration seed_anchor_survives_brain_cycle(DaemonOps& ops);
Clock::duration broker_survives_brain_kill_and_respawns_it(DaemonOps& ops);

// The two test bodies: the scenarios against the real daemon. The positions
// of these two names in brain_split.cpp are the tests' source spans.
void seed_anchor_survives_brain_cycle();
void broker_survives_brain_kill_and_respawns_it();

}  // namespace brain_split
