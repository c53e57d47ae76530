// Both scenarios and the breadcrumb waits driven by a scripted DaemonOps with
// a fake clock: every failure row (message, location in brain_split.cpp, what
// was killed before the panic, release order) and both success paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "runner/core/capture.hpp"
#include "runner/core/panic.hpp"
#include "suite/brain_split.hpp"

namespace {

using namespace std::chrono_literals;
using brain_split::Clock;
using platform::Error;
using platform::ErrorKind;
using Events = std::vector<std::string>;

// Runs the two brain_split scenarios and their wait functions without processes, files or real
// time. FakeOps answers each operation from scripts a test sets beforehand, moves its own clock on
// sleeps and on costs, and logs what happened to one event list that its home and children also
// write to. run_capturing turns a runner::Panic into a message and the captured output, so a test
// can compare the failure text, the reported source position, the fixture's record and the order
// of events. FakeOps must outlive the home and children it hands out, because they keep references
// into it.
const std::string HOME = "/fake/home";
// Has to stay HOME plus "/brain.ready": read_file compares the path a scenario asks for with this
// one.
const std::string BREADCRUMB = "/fake/home/brain.ready";
const std::string TMP = "/fake/tmp";
const std::string EXE = "/fake/bin/vant";
// FakeOps::spawn recognises a kill by this program path, so it must differ from EXE.
const std::string TASKKILL = "/fake/bin/taskkill";

// Used both to inject errors and, through render(), to build the expected texts, so the tests do
// not depend on how the platform words an error.
Error os_error(int code) { return Error::from_os(code); }

// One status probe: how it starts, reads and ends, and what it prints.
struct Probe {
  // The default is a daemon that answers. not_running() changes only this text, so the stdout
  // bytes are what tells the two cases apart.
  std::string out = "broker 10, brain 11\ndaemon: running\n";
  // Returned by FakeOps::spawn in place of a child; the other two errors come from the child after
  // it has started.
  std::optional<Error> spawn_error;
  std::optional<Error> read_error;
  std::optional<Error> wait_error;
  Clock::duration cost = 0ms;  // fake time the probe takes
};

Probe running() { return {}; }
Probe not_running() {
  Probe probe;
  probe.out = "daemon: not running\n";
  return probe;
}
Probe spawn_fails(Error error) {
  Probe probe;
  probe.spawn_error = std::move(error);
  return probe;
}
// Takes an optional because spawn also uses it for taskkill runs: with nothing in it, the output
// reads without error and stdout is empty.
Probe read_fails(std::optional<Error> error) {
  Probe probe;
  probe.out.clear();
  probe.read_error = std::move(error);
  return probe;
}
Probe wait_fails(Error error) {
  Probe probe;
  // The output still says the daemon is running, so a scenario that fails here does so because of
  // the wait alone.
  probe.wait_error = std::move(error);
  return probe;
}
Probe costing(Clock::duration cost) {
  Probe probe;
  probe.cost = cost;
  return probe;
}

// The daemon's answer to try_wait: alive, exited, or an error.
enum class Liveness { alive, exited, error };

// A script that repeats its last entry once exhausted.
template <class T>
class Script {
 public:
  // The list must hold at least one entry; next() on an empty script throws from at().
  Script(std::initializer_list<T> items) : items_(items) {}
  void set(std::initializer_list<T> items) {
    items_ = items;
    // Starts over at the first new entry, however many the old list had handed out.
    next_ = 0;
  }
  T next() {
    // With entries A and B the calls give A, B, B, B and so on. The clamp lets a test write only
    // the answers that change and leave the last one standing for a whole 30 s window.
    const T item = items_.at(std::min(next_, items_.size() - 1));
    ++next_;
    return item;
  }

 private:
  std::vector<T> items_;
  std::size_t next_ = 0;
};

// FakeChild holds a reference to FakeOps while FakeOps creates FakeChild objects, so one must be
// declared first. The FakeChild methods that touch ops_ are defined after FakeOps is complete.
class FakeOps;

class FakeHome final : public brain_split::DaemonHome {
 public:
  explicit FakeHome(Events& events) : events_(events) {}
  // Logging from the destructor makes the release visible, so tests can check that the home goes
  // after the daemon is closed. It logs even after keep().
  ~FakeHome() override { events_.push_back("remove home"); }
  const std::string& path() const override { return HOME; }
  // Moved away, as the real home is: the removal then finds nothing.
  platform::Result<std::string> keep() override {
    events_.push_back("keep home");
    return HOME + "-kept";
  }

 private:
  // Belongs to the FakeOps that made this home.
  Events& events_;
};

// A child of the fake: the daemon, a status probe or a taskkill run.
class FakeChild final : public brain_split::ChildProcess {
 public:
  // Decides what gets logged: terminating, awaiting, suspending, resuming or closing leaves an
  // event only for the daemon. It also picks the pid and the exit code.
  enum class Kind { daemon, probe, taskkill };
  FakeChild(FakeOps& ops, Kind kind, Probe probe) : ops_(ops), kind_(kind), probe_(std::move(probe)) {}
  ~FakeChild() override;
  // The daemon's 10 appears in the expected record as "pid 10"; it differs from the brain ids 100
  // and 200 that the breadcrumbs name.
  std::uint32_t pid() const override { return kind_ == Kind::daemon ? 10 : 99; }
  platform::Result<std::optional<platform::ExitStatus>> try_wait() override;
  platform::Result<void> terminate() override;
  platform::Result<platform::ExitStatus> wait() override;
  platform::Result<platform::CapturedOutput> read_output() override;
  platform::Result<void> suspend() override;
  platform::Result<void> resume() override;

 private:
  FakeOps& ops_;
  Kind kind_;
  // For the daemon this is a default Probe. For taskkill it comes from read_fails(), with or
  // without an error.
  Probe probe_;
};

class FakeOps final : public brain_split::DaemonOps {
 public:
  // Breadcrumb contents per read; nothing = no such file.
  Script<std::optional<std::string>> breadcrumb{std::nullopt};
  // When set, the breadcrumb as a function of the fake time instead.
  std::function<std::optional<std::string>(Clock::time_point)> breadcrumb_at;
  Script<Probe> probes{running()};
  // One entry is used per try_wait call, so the entries follow the order of the scenario's
  // liveness checks, not the fake time.
  Script<Liveness> liveness{Liveness::alive};
  // What try_wait tells of a daemon that has exited.
  platform::ExitStatus exit_status{.code = 0, .signal = {}};
  std::optional<Error> home_error;
  std::optional<Error> daemon_spawn_error;
  // Failing to find the program and failing to start it are separate fields because the record
  // words them differently: one names "taskkill", the other its full path.
  std::optional<Error> taskkill_find_error;
  std::optional<Error> taskkill_spawn_error;
  std::optional<Error> taskkill_read_error;
  std::size_t taskkills_before_read_error = 0;  // kills whose output reads fine first
  // Added to the clock when the kill is spawned, so the time has passed before the scenario gets
  // the child back.
  Clock::duration taskkill_cost = 0ms;
  bool keep_home = false;

  // One list for FakeOps, FakeHome and FakeChild, which is what makes the order between their
  // steps comparable.
  Events events;
  // Filled before any spawn error is returned, so failed attempts are in it too.
  std::vector<platform::Command> commands;
  // Starts at the epoch; tests get the elapsed time by subtracting Clock::time_point{}.
  Clock::time_point clock{};

  platform::Result<std::unique_ptr<brain_split::DaemonHome>> make_home() override {
    events.push_back("make home");
    if (home_error) return std::unexpected(*home_error);
    return std::make_unique<FakeHome>(events);
  }
  // Shows up only in the record, as the place where a home could not be created.
  std::string home_parent() const override { return TMP; }
  std::string daemon_exe_path() const override { return EXE; }

  // Sorts a command into one of three kinds: taskkill by its program, the daemon by its exact
  // arguments, and anything else as a status probe. The seed success test checks the status
  // arguments, since they are not checked here.
  platform::Result<std::unique_ptr<brain_split::ChildProcess>> spawn(
      const platform::Command& command) override {
    commands.push_back(command);
    if (command.program == TASKKILL) {
      // The arguments are /PID, the id, /F and /T, so index 1 is the id and the event reads
      // "taskkill 100". at() throws if a command has fewer than two.
      events.push_back("taskkill " + command.args.at(1));
      if (taskkill_spawn_error) return std::unexpected(*taskkill_spawn_error);
      clock += taskkill_cost;
      // Compares before counting. With taskkills_before_read_error at 1, the first kill tests 0 >=
      // 1 and reads fine, the second tests 1 >= 1 and gets the error. At the default 0 the error
      // applies from the first kill, if one is set.
      const bool read_fails_now = taskkills_++ >= taskkills_before_read_error;
      return std::make_unique<FakeChild>(*this, FakeChild::Kind::taskkill,
                                         read_fails(read_fails_now ? taskkill_read_error : std::nullopt));
    }
    if (command.args == std::vector<std::string>{"daemon", "run"}) {
      events.push_back("spawn daemon");
      if (daemon_spawn_error) return std::unexpected(*daemon_spawn_error);
      return std::make_unique<FakeChild>(*this, FakeChild::Kind::daemon, Probe{});
    }
    events.push_back("status");
    Probe probe = probes.next();
    // The cost is added before the error check, so a probe that cannot start still uses its time.
    clock += probe.cost;
    if (probe.spawn_error) return std::unexpected(*probe.spawn_error);
    return std::make_unique<FakeChild>(*this, FakeChild::Kind::probe, std::move(probe));
  }

  platform::Result<std::string> find_program(const std::string& name) override {
    EXPECT_EQ(name, "taskkill");
    if (taskkill_find_error) {
      // Logged only on failure; a successful search leaves no event because the spawn that follows
      // logs the kill. The text starts with "taskkill", so effects() would keep it.
      events.push_back("taskkill not found");
      return std::unexpected(*taskkill_find_error);
    }
    return TASKKILL;
  }

  platform::Result<std::string> read_file(const std::string& path, std::size_t max_bytes) override {
    EXPECT_EQ(path, BREADCRUMB);
    EXPECT_EQ(max_bytes, brain_split::BREADCRUMB_MAX_BYTES);
    // breadcrumb_at wins when set and leaves the script where it was. It suits tests about time,
    // where the number of reads before a change should not matter.
    const auto text = breadcrumb_at ? breadcrumb_at(clock) : breadcrumb.next();
    // A missing file is logged as "read -", which tests count to get the number of failed
    // attempts.
    events.push_back("read " + text.value_or("-"));
    if (!text) return std::unexpected(os_error(2));
    return *text;
  }

  Clock::time_point now() override { return clock; }
  bool keep_failed_home() const override { return keep_home; }
  // Only moves the clock, so a 30 s window passes at once and the number of attempts is exact.
  void sleep(Clock::duration duration) override {
    events.push_back("sleep " + std::to_string(duration / 1ms));
    clock += duration;
  }

  // Counts events equal to the whole string: "sleep 50" does not match "sleep 500".
  std::ptrdiff_t count(const std::string& event) const { return std::ranges::count(events, event); }

 private:
  // Counts the kills that started; one that fails with taskkill_spawn_error returns before the
  // count.
  std::size_t taskkills_ = 0;
};

FakeChild::~FakeChild() {
  // Only the daemon's release is logged. Probes and kills also end here, but their events would
  // clutter the expected lists.
  if (kind_ == Kind::daemon) ops_.events.push_back("close daemon");
}

platform::Result<std::optional<platform::ExitStatus>> FakeChild::try_wait() {
  // Logged whatever the answer, so the event lists show where a scenario asked, not what it was
  // told.
  ops_.events.push_back("daemon alive?");
  switch (ops_.liveness.next()) {
    case Liveness::alive: return std::optional<platform::ExitStatus>{};
    // Tests that script an exit also set exit_status when the wording of the exit matters.
    case Liveness::exited: return ops_.exit_status;
    case Liveness::error: return std::unexpected(os_error(10));
  }
  // The cases above all return; this keeps a return on the path after the switch.
  return std::unexpected(os_error(22));
}

platform::Result<void> FakeChild::terminate() {
  if (kind_ == Kind::daemon) ops_.events.push_back("terminate daemon");
  return {};
}

platform::Result<platform::ExitStatus> FakeChild::wait() {
  if (kind_ == Kind::daemon) ops_.events.push_back("wait daemon");
  if (probe_.wait_error) return std::unexpected(*probe_.wait_error);
  // A kill ends with 128 and a probe with 3, both nonzero, and the success tests still pass: the
  // scenarios do not take these codes as failure. The 128 appears in the record as "exit 128".
  return platform::ExitStatus{.code = kind_ == Kind::taskkill ? 128 : 3, .signal = {}};
}

// Suspend and resume are logged so tests can check that the last kill runs while the broker is
// held, and that the broker goes on if that kill fails.
platform::Result<void> FakeChild::suspend() {
  if (kind_ == Kind::daemon) ops_.events.push_back("suspend daemon");
  return {};
}

platform::Result<void> FakeChild::resume() {
  if (kind_ == Kind::daemon) ops_.events.push_back("resume daemon");
  return {};
}

platform::Result<platform::CapturedOutput> FakeChild::read_output() {
  if (probe_.read_error) return std::unexpected(*probe_.read_error);
  // stderr says "daemon: running" whatever stdout says. The rows using not_running() therefore
  // also check that a scenario does not take stderr for the answer. A taskkill run has empty
  // stdout, so its record line quotes this text.
  return platform::CapturedOutput{.stdout_bytes = probe_.out, .stderr_bytes = "daemon: running\n"};
}

// Kills, terminations and releases: what the failure tables constrain.
Events effects(const Events& events) {
  Events out;
  for (const auto& event : events) {
    // Keeps kills, and events about the daemon or home that end in that word. "daemon alive?" ends
    // in a question mark and drops out, as do reads, sleeps and probes.
    if (event.starts_with("taskkill") || event.ends_with("daemon") || event.ends_with(" home")) {
      if (event == "make home") continue;
      if (event != "spawn daemon") out.push_back(event);
    }
  }
  return out;
}

// What a caught panic left behind: its message and its captured report.
struct Failure {
  std::string message;
  // What the thread wrote up to the catch: the fixture's record, any line of its own after it,
  // then the panic report.
  std::string report;
};

// Runs body with this thread's output captured. An empty result means that body returned without a
// panic, so success tests assert that it is false. By the time it returns, the scenario's locals
// are gone and their release events are logged.
std::optional<Failure> run_capturing(const std::function<void()>& body) {
  // The record goes to std::cerr, captured once this is installed.
  runner::install_stream_capture();
  runner::CaptureBuffer buffer;
  auto previous = runner::set_thread_capture(&buffer);
  std::optional<Failure> failure;
  try {
    body();
  } catch (const runner::Panic& panic) {
    failure = Failure{panic.message(), buffer.contents()};
  }
  // Must run before buffer goes out of scope, or the thread's capture would still point at it.
  // Both the panic and the normal path come through here.
  runner::set_thread_capture(previous);
  return failure;
}

std::vector<std::string> source_lines() {
  // SOURCE_ROOT is set by the build. If the file cannot be opened the result is empty, and the
  // bound on the line number in expect_located_at fails.
  std::ifstream in(SOURCE_ROOT "/suite/brain_split.cpp");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The report names suite/brain_split.cpp:L:C; line L must hold a call of
// `call` whose argument list opens at column C, in a statement that mentions
// `anchor`.
void expect_located_at(const std::string& report, const std::string& call, const std::string& anchor) {
  const std::string marker = ") panicked at suite/brain_split.cpp:";
  const auto at = report.find(marker);
  // A failed ASSERT ends only this helper; the calling test goes on with its next check.
  ASSERT_NE(at, std::string::npos) << report;
  std::istringstream position(report.substr(at + marker.size()));
  std::size_t line = 0;
  std::size_t column = 0;
  char colon = 0;
  position >> line >> colon >> column;
  // colon starts as 0, so this also catches a report where no number could be read after the
  // marker.
  ASSERT_EQ(colon, ':') << report;
  const auto lines = source_lines();
  ASSERT_GE(line, 1u);
  ASSERT_LE(line, lines.size());
  const std::string& text = lines[line - 1];
  // Keeps the start of the substring below from wrapping under zero. For "check" the parenthesis
  // can be at column 6 at the earliest.
  ASSERT_GE(column, call.size() + 1) << text;
  ASSERT_LE(column, text.size()) << text;
  // The column is that of the opening parenthesis, counted from 1. For "check" at column 8 the
  // text starts at index 8 - 1 - 5 = 2 and is 6 characters long: "check(".
  EXPECT_EQ(text.substr(column - 1 - call.size(), call.size() + 1), call + "(")
      << "line " << line << ": " << text;
  // The statement may go on over the next lines (its message, say).
  std::string statement = text;
  // line counts from 1, so used as an index it already means the next line. Lines are joined until
  // one holds a semicolon.
  for (std::size_t next = line; next < lines.size() && statement.find(';') == std::string::npos; ++next) {
    statement += "\n" + lines[next];
  }
  EXPECT_NE(statement.find(anchor), std::string::npos) << "line " << line << ": " << statement;
}

const std::string UNEXPECTED = std::string(runner::UNEXPECTED_ERROR_TEXT);
// The dash is spelled as its three UTF-8 bytes. The space after \x94 matters: a hex escape runs on
// for as long as hex digits follow.
const std::string EM_DASH_MESSAGE =
    "seed anchor dropped during a brain respawn \xE2\x80\x94 it must not ride the brain";

enum class Which { seed, broker };

struct FailureRow {
  std::string label;
  Which scenario;
  // Called on a fresh FakeOps before the scenario starts.
  std::function<void(FakeOps&)> arrange;
  std::string message;
  std::string call;    // the failing call at the reported location
  std::string anchor;  // text on that source line
  Events effects;      // kills, terminations and releases, in order
};

// Drops the respawn time that both scenarios return; the test that checks it calls them directly.
void run_scenario(Which which, FakeOps& ops) {
  if (which == Which::seed) {
    brain_split::seed_anchor_survives_brain_cycle(ops);
  } else {
    brain_split::broker_survives_brain_kill_and_respawns_it(ops);
  }
}

// The daemon's handle is released before its home is removed. Failures after the home and daemon
// exist end with these two.
const Events CLOSE = {"close daemon", "remove home"};
// Takes its list by value, so the shared lists are not changed.
Events then_close(Events events) {
  events.insert(events.end(), CLOSE.begin(), CLOSE.end());
  return events;
}

std::vector<FailureRow> failure_rows() {
  const auto up = [](FakeOps& ops) { ops.breadcrumb.set({R"({"pid": 100})"}); };
  const auto no_home = [](FakeOps& ops) { ops.home_error = os_error(28); };
  const auto no_daemon = [](FakeOps& ops) { ops.daemon_spawn_error = os_error(2); };
  const auto never_ready = [](FakeOps& ops) { ops.breadcrumb.set({std::nullopt}); };
  // Same script as `up`: the breadcrumb names 100 for good. What differs is that nothing else is
  // made to fail, so the scenario runs out its window waiting for a new id.
  const auto no_respawn = [](FakeOps& ops) { ops.breadcrumb.set({R"({"pid": 100})"}); };
  // 4294967396 is 2^32 + 100.
  const auto too_large = [](FakeOps& ops) { ops.breadcrumb.set({R"({"pid": 4294967396})"}); };
  const auto respawn = [](FakeOps& ops) {
    // The first read brings the brain up, the second comes after the kill and still shows the old
    // id, the third shows the new one.
    ops.breadcrumb.set({R"({"pid": 100})", R"({"pid": 100})", R"({"pid": 200})"});
  };
  // This text names no home or path; the record line checked in a later test does.
  const std::string no_space = "a step that must succeed returned an error: " + os_error(28).render();
  const std::string spawn_failed = "spawn vant daemon run: " + os_error(2).render();
  const std::string status_failed = "run vant daemon status: " + os_error(13).render();
  const std::string read_failed = UNEXPECTED + ": " + os_error(5).render();
  // For failures after the first kill that happen before any cleanup kill: the daemon is neither
  // suspended nor terminated, only released.
  const Events one_kill = then_close({"taskkill 100"});
  // The last kill holds the broker, so that nothing starts before its end.
  const Events give_up = then_close({"taskkill 100", "suspend daemon", "taskkill 100", "terminate daemon"});

  std::vector<FailureRow> rows = {
      {"seed home", Which::seed, no_home, no_space, "expect_value", "start.home", {}},
      {"seed spawn", Which::seed, no_daemon, spawn_failed, "expect_value", "start.daemon", {"remove home"}},
      {"seed never ready", Which::seed, never_ready, "brain child never signalled ready", "panic",
       "never signalled ready\"", then_close({"terminate daemon"})},
      {"seed no answer once up", Which::seed,
       [&](FakeOps& ops) {
         up(ops);
         ops.probes.set({not_running()});
       },
       "seed anchor must answer once the daemon is up", "check", "must answer once", CLOSE},
      {"seed status cannot start", Which::seed,
       [&](FakeOps& ops) {
         up(ops);
         ops.probes.set({spawn_fails(os_error(13))});
       },
       status_failed, "expect_value", "run vant daemon status", CLOSE},
      {"seed status cannot be awaited", Which::seed,
       [&](FakeOps& ops) {
         up(ops);
         // Expects the same message as a probe that cannot start, so the wait error is reported
         // under the same step.
         ops.probes.set({wait_fails(os_error(13))});
       },
       status_failed, "expect_value", "run vant daemon status", CLOSE},
      {"seed status output unreadable", Which::seed,
       [&](FakeOps& ops) {
         up(ops);
         ops.probes.set({read_fails(os_error(5))});
       },
       read_failed, "expect_value", "read_output()", CLOSE},
      {"seed status cannot start in the loop", Which::seed,
       [&](FakeOps& ops) {
         up(ops);
         // The first probe, made once the brain is up, answers; the second is the first one inside
         // the respawn loop. That is why one kill has already happened.
         ops.probes.set({running(), spawn_fails(os_error(13))});
       },
       status_failed, "expect_value", "run vant daemon status", one_kill},
      {"seed drop during respawn", Which::seed,
       [&](FakeOps& ops) {
         respawn(ops);
         // Up, first loop pass, then a drop in the second pass. The final entry answers again, so
         // a loop that overlooked the drop would go on to succeed and this row would fail.
         ops.probes.set({running(), running(), not_running(), running()});
       },
       EM_DASH_MESSAGE, "panic", "ride the brain", one_kill},
      // The low 32 bits of 2^32 + 100 would be 100: that process must not be killed.
      {"seed id above 32 bits", Which::seed, too_large, "brain child never signalled ready", "panic",
       "never signalled ready\"", then_close({"terminate daemon"})},
      {"seed no respawn", Which::seed, no_respawn, "supervisor did not respawn the brain", "panic",
       "respawn the brain\"", give_up},
      {"seed no answer after respawn", Which::seed,
       [&](FakeOps& ops) {
         respawn(ops);
         // One probe once up and two loop passes answer; the fourth, made after the new id is
         // seen, does not.
         ops.probes.set({running(), running(), running(), not_running()});
       },
       "seed anchor must still answer after the brain respawned", "check", "must still answer", one_kill},
      {"seed broker exited", Which::seed,
       [&](FakeOps& ops) {
         respawn(ops);
         // The seed scenario asks only after the respawn when the brain does come back, so the
         // first entry is the one that counts.
         ops.liveness.set({Liveness::exited});
       },
       "broker must survive the brain cycle (it is the anchor)", "check", "brain cycle", one_kill},
      {"seed broker unknown", Which::seed,
       [&](FakeOps& ops) {
         respawn(ops);
         // An answer that cannot be had is treated like a dead broker and gives the same message
         // as the row above.
         ops.liveness.set({Liveness::error});
       },
       "broker must survive the brain cycle (it is the anchor)", "check", "brain cycle", one_kill},
      {"seed taskkill output unreadable", Which::seed,
       [&](FakeOps& ops) {
         up(ops);
         // The kill was started before its output failed to read, so it is in the expected
         // effects.
         ops.taskkill_read_error = os_error(5);
       },
       read_failed, "expect_value", "read_output()", one_kill},

      {"broker home", Which::broker, no_home, no_space, "expect_value", "start.home", {}},
      {"broker spawn",
       Which::broker,
       no_daemon,
       spawn_failed,
       "expect_value",
       "start.daemon",
       {"remove home"}},
      {"broker never ready", Which::broker, never_ready,
       "brain child never signalled ready (no brain.ready breadcrumb)", "panic", "(no brain.ready",
       then_close({"terminate daemon"})},
      {"broker exited once up", Which::broker,
       [&](FakeOps& ops) {
         up(ops);
         // The broker scenario asks once the brain is up and before it kills anything, so no kill
         // is expected.
         ops.liveness.set({Liveness::exited});
       },
       "broker must still be running after the brain came up", "check", "after the brain came up", CLOSE},
      {"broker unknown once up", Which::broker,
       [&](FakeOps& ops) {
         up(ops);
         ops.liveness.set({Liveness::error});
       },
       "broker must still be running after the brain came up", "check", "after the brain came up", CLOSE},
      {"broker new id above 32 bits", Which::broker,
       [](FakeOps& ops) {
         // The second id is 2^32 + 200. It never counts as a new brain, so the window runs out and
         // the last kill goes to 100 again, not to 200.
         ops.breadcrumb.set({R"({"pid": 100})", R"({"pid": 4294967496})"});
       },
       "supervisor did not respawn the brain after it was killed", "panic", "after it was killed", give_up},
      {"broker no respawn", Which::broker, no_respawn,
       "supervisor did not respawn the brain after it was killed", "panic", "after it was killed", give_up},
      {"broker exited after respawn", Which::broker,
       [&](FakeOps& ops) {
         respawn(ops);
         // Alive for the check once up, gone for the check after the respawn.
         ops.liveness.set({Liveness::alive, Liveness::exited});
       },
       "broker must survive the brain death (it is the always-up anchor)", "check", "brain death", one_kill},
      {"broker taskkill output unreadable", Which::broker,
       [&](FakeOps& ops) {
         up(ops);
         ops.taskkill_read_error = os_error(5);
       },
       read_failed, "expect_value", "read_output()", one_kill},
  };
  return rows;
}

TEST(SuiteScenario, EveryFailureRowPanicsAtItsStatementAfterItsKills) {
  for (const auto& row : failure_rows()) {
    SCOPED_TRACE(row.label);
    // A new one per row, since scripts, clock and events carry over from one run to the next.
    FakeOps ops;
    row.arrange(ops);
    const auto failure = run_capturing([&] { run_scenario(row.scenario, ops); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, row.message);
    EXPECT_NE(failure->report.find(") panicked at suite/brain_split.cpp:"), std::string::npos);
    // The report puts the message on a line of its own after the location, so this rejects a
    // message with text added around it.
    EXPECT_NE(failure->report.find(":\n" + row.message + "\n"), std::string::npos) << failure->report;
    expect_located_at(failure->report, row.call, row.anchor);
    // Complete by now, releases included, because run_capturing returns after the scenario has
    // unwound.
    EXPECT_EQ(effects(ops.events), row.effects);
  }
}

const std::string RECORD_HEADING = "fixture record (time since the scenario started):\n";

// Where the record at the start of `report` ends: its heading, then the
// indented lines.
std::size_t record_length(const std::string& report) {
  // Without the heading the count starts at 0. The loop steps over lines indented by two spaces
  // and relies on each ending in a line feed; the first line without the indent ends the record.
  std::size_t at = report.starts_with(RECORD_HEADING) ? RECORD_HEADING.size() : 0;
  while (report.compare(at, 2, "  ") == 0) at = report.find('\n', at) + 1;
  return at;
}

// A failure whose text names no path or program, and a kill that never ran,
// leave a line in the fixture's record that does; a daemon that ended early
// leaves a line of its own after the record. Both come ahead of the panic
// report.
TEST(SuiteScenario, CausesTheFailureTextLeavesOutAreCapturedLines) {
  runner::install_stream_capture();
  const auto up = [](FakeOps& ops) { ops.breadcrumb.set({R"({"pid": 100})"}); };
  const struct {
    std::string label;
    Which scenario;
    std::function<void(FakeOps&)> arrange;
    std::string message;
    // The expected text without its time, which the search below puts back as "s  " for record
    // lines.
    std::string line;
    // False for the rows about a daemon that ended: their line stands after the record, with no
    // time in front.
    bool in_record = true;
  } rows[] = {
      {"home", Which::seed, [](FakeOps& ops) { ops.home_error = os_error(28); },
       "a step that must succeed returned an error: " + os_error(28).render(),
       "could not create a daemon home in /fake/tmp: " + os_error(28).render()},
      {"daemon", Which::broker, [](FakeOps& ops) { ops.daemon_spawn_error = os_error(2); },
       "spawn vant daemon run: " + os_error(2).render(),
       "could not start /fake/bin/vant: " + os_error(2).render()},
      {"no taskkill on the search path", Which::broker,
       [&](FakeOps& ops) {
         up(ops);
         // The missing program does not stop the scenario. It goes on waiting, and the message is
         // that of a brain that never came back, so only the record tells that no kill ran.
         ops.taskkill_find_error = Error(ErrorKind::not_found, "program not found: taskkill");
       },
       "supervisor did not respawn the brain after it was killed",
       "could not start taskkill to kill the process tree of 100: program not found: taskkill"},
      {"taskkill cannot start", Which::seed,
       [&](FakeOps& ops) {
         up(ops);
         ops.taskkill_spawn_error = os_error(13);
       },
       "supervisor did not respawn the brain",
       "could not start /fake/bin/taskkill to kill the process tree of 100: " + os_error(13).render()},
      // A daemon that ended early: its exit, not the brain, is the cause.
      {"daemon refused to start", Which::seed,
       [](FakeOps& ops) {
         // No breadcrumb is arranged here, so the brain never comes up and the message stays the
         // usual one; the cause is only in the extra line.
         ops.liveness.set({Liveness::exited});
         ops.exit_status = {.code = 2, .signal = {}};
       },
       "brain child never signalled ready", "vant daemon run exited with status 2 before the brain came up",
       false},
      {"daemon refused to start, broker scenario", Which::broker,
       [](FakeOps& ops) {
         ops.liveness.set({Liveness::exited});
         ops.exit_status = {.code = 1, .signal = {}};
       },
       "brain child never signalled ready (no brain.ready breadcrumb)",
       "vant daemon run exited with status 1 before the brain came up", false},
      {"broker killed before the respawn", Which::seed,
       [&](FakeOps& ops) {
         up(ops);
         ops.liveness.set({Liveness::exited});
         // An exit by signal has no code. Signal 9 is shown with its name, while 64 in the next
         // row is shown as a number only.
         ops.exit_status = {.code = {}, .signal = 9};
       },
       "supervisor did not respawn the brain",
       "vant daemon run was killed by signal 9 (SIGKILL) before the brain was respawned", false},
      {"broker killed before the respawn, broker scenario", Which::broker,
       [&](FakeOps& ops) {
         // Alive when the brain came up, gone by the end of the window.
         up(ops);
         ops.liveness.set({Liveness::alive, Liveness::exited});
         ops.exit_status = {.code = {}, .signal = 64};
       },
       "supervisor did not respawn the brain after it was killed",
       "vant daemon run was killed by signal 64 before the brain was respawned", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FakeOps ops;
    row.arrange(ops);
    const auto failure = run_capturing([&] { run_scenario(row.scenario, ops); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, row.message);
    const std::string& report = failure->report;
    // Nothing may be written ahead of the record, and record_length below counts on the same
    // start.
    ASSERT_TRUE(report.starts_with(RECORD_HEADING)) << report;
    // A record line: "  +S.MMMs  " and the text; a line of its own: the text.
    const auto line = report.find((row.in_record ? "s  " : "\n") + row.line + "\n");
    ASSERT_NE(line, std::string::npos) << report;
    // The line about the daemon's exit comes once; a kill may fail twice.
    if (!row.in_record) {
      // Searches on from the end of the first match, so a second copy of the line fails the test.
      EXPECT_EQ(report.find(row.line, line + row.line.size()), std::string::npos) << report;
    }
    const auto record_end = record_length(report);
    // (A line of its own was found by the line feed before it.)
    EXPECT_EQ(line + (row.in_record ? 0 : 1) < record_end, row.in_record) << report;
    // Checked for both kinds of line: a reader meets the cause before the panic report.
    EXPECT_LT(line, report.find(") panicked at ")) << report;
  }

  // A daemon still running when the brain never came, or never came back,
  // leaves no line about its exit; nor does a failed liveness check.
  for (const auto which : {Which::seed, Which::broker}) {
    for (const auto liveness : {Liveness::alive, Liveness::error}) {
      // False leaves the brain never up, true brings it up with an id that never changes. For the
      // broker scenario with a failing liveness check, true ends at the check once up instead.
      for (const bool first_up : {false, true}) {
        FakeOps ops;
        if (first_up) up(ops);
        ops.liveness.set({liveness});
        const auto failure = run_capturing([&] { run_scenario(which, ops); });
        ASSERT_TRUE(failure.has_value());
        // Both wordings, "before the brain came up" and "before the brain was respawned", hold
        // this text, so one search covers them.
        EXPECT_EQ(failure->report.find(" before the brain"), std::string::npos) << failure->report;
      }
    }
  }

  // A run where every step works leaves nothing in the output.
  FakeOps ops;
  ops.breadcrumb.set({R"({"pid": 100})", R"({"pid": 200})"});
  // Set up by hand because run_capturing gives the output back only when there was a panic.
  runner::CaptureBuffer buffer;
  auto previous = runner::set_thread_capture(&buffer);
  brain_split::broker_survives_brain_kill_and_respawns_it(ops);
  runner::set_thread_capture(previous);
  EXPECT_EQ(buffer.contents(), "");
}

// 43 bytes before the dash, 3 for the dash and 27 after it. A dash that was lost or encoded
// another way would change the sum.
TEST(SuiteScenario, EmDashMessageIsSeventyThreeBytes) { EXPECT_EQ(EM_DASH_MESSAGE.size(), 73u); }

TEST(SuiteScenario, NeverReadyWaitsThirtySecondsWithoutProbing) {
  for (const auto which : {Which::seed, Which::broker}) {
    FakeOps ops;
    const auto failure = run_capturing([&] { run_scenario(which, ops); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(ops.count("status"), 0);
    // A read every 50 ms over 30 s makes 30,000 / 50 = 600.
    EXPECT_EQ(ops.count("read -"), 600);
    EXPECT_EQ(ops.clock - Clock::time_point{}, 30s);
  }
}

TEST(SuiteScenario, SeedSuccessRunsTheFixtureInOrder) {
  FakeOps ops;
  // Missing, up, still the old id after the kill, then the new one: each wait has to pause once.
  ops.breadcrumb.set({std::nullopt, R"({"pid": 100})", R"({"pid": 100})", R"({"pid": 200})"});
  ASSERT_FALSE(run_capturing([&] { brain_split::seed_anchor_survives_brain_cycle(ops); }));
  // The full order, so an extra or missing step fails too. The wait for the brain pauses 50 ms,
  // the respawn loop 100 ms. At the end the broker is suspended before the new brain, 200, is
  // killed, then terminated and awaited before its release.
  const Events expected = {"make home",
                           "spawn daemon",
                           "read -",
                           "sleep 50",
                           R"(read {"pid": 100})",
                           "status",
                           "taskkill 100",
                           "status",
                           R"(read {"pid": 100})",
                           "sleep 100",
                           "status",
                           R"(read {"pid": 200})",
                           "status",
                           "daemon alive?",
                           "suspend daemon",
                           "taskkill 200",
                           "terminate daemon",
                           "wait daemon",
                           "close daemon",
                           "remove home"};
  EXPECT_EQ(ops.events, expected);

  // Index 0 is the daemon, 1 the first status probe and 2 the first kill, as in the event order
  // above.
  const auto& daemon = ops.commands.at(0);
  EXPECT_EQ(daemon.program, EXE);
  EXPECT_EQ(daemon.env_overrides, (decltype(daemon.env_overrides){{"VANT_HOME", HOME}}));
  EXPECT_EQ(daemon.stdin_mode, platform::StdinMode::inherit);
  EXPECT_EQ(daemon.stdout_mode, platform::OutputMode::inherit);
  EXPECT_EQ(daemon.stderr_mode, platform::OutputMode::inherit);
  const auto& status = ops.commands.at(1);
  EXPECT_EQ(status.program, EXE);
  EXPECT_EQ(status.args, (std::vector<std::string>{"daemon", "status"}));
  // A probe must be given the same VANT_HOME as the daemon, or it would ask about another home.
  EXPECT_EQ(status.env_overrides, daemon.env_overrides);
  const auto& kill = ops.commands.at(2);
  EXPECT_EQ(kill.args, (std::vector<std::string>{"/PID", "100", "/F", "/T"}));
  EXPECT_TRUE(kill.env_overrides.empty());
  for (const auto& command : ops.commands) {
    EXPECT_EQ(command.creation_flags, platform::CREATE_NO_WINDOW_FLAG);
    // Skips the daemon by address, which works because the loop takes references into the same
    // vector. The daemon inherits its streams, while the short runs have theirs piped so that
    // their output can be read.
    if (&command == &daemon) continue;
    EXPECT_EQ(command.stdin_mode, platform::StdinMode::empty);
    EXPECT_EQ(command.stdout_mode, platform::OutputMode::pipe);
    EXPECT_EQ(command.stderr_mode, platform::OutputMode::pipe);
  }
}

TEST(SuiteScenario, BrokerSuccessRunsTheFixtureInOrder) {
  FakeOps ops;
  ops.breadcrumb.set({R"({"pid": 100})", R"({"pid": 100})", R"({"pid": 200})"});
  ASSERT_FALSE(run_capturing([&] { brain_split::broker_survives_brain_kill_and_respawns_it(ops); }));
  const Events expected = {"make home",      "spawn daemon",         R"(read {"pid": 100})",
                           "daemon alive?",  "taskkill 100",         R"(read {"pid": 100})",
                           "sleep 50",       R"(read {"pid": 200})", "daemon alive?",
                           "suspend daemon", "taskkill 200",         "terminate daemon",
                           "wait daemon",    "close daemon",         "remove home"};
  EXPECT_EQ(ops.events, expected);
  // Unlike the seed scenario, this one never runs the status command; it asks the child itself
  // whether it is alive.
  EXPECT_EQ(ops.count("status"), 0);
}

TEST(SuiteScenario, RespawnSeenBeforeTheLoopNeedsOneProbeAndNoPause) {
  FakeOps seed;
  // The first read after the kill already shows the new id.
  seed.breadcrumb.set({R"({"pid": 100})", R"({"pid": 200})"});
  ASSERT_FALSE(run_capturing([&] { brain_split::seed_anchor_survives_brain_cycle(seed); }));
  EXPECT_EQ(seed.count("status"), 3);  // once up, the single loop pass, after the respawn
  // The pass that sees the new id ends the loop before its pause.
  EXPECT_EQ(seed.count("sleep 100"), 0);

  FakeOps broker;
  broker.breadcrumb.set({R"({"pid": 100})", R"({"pid": 200})"});
  ASSERT_FALSE(run_capturing([&] { brain_split::broker_survives_brain_kill_and_respawns_it(broker); }));
  EXPECT_EQ(broker.count("sleep 50"), 0);
}

TEST(SuiteScenario, RespawnWindowStartsAfterTheKillReturns) {
  // taskkill takes 20 s and the respawn shows 45 s after the start: inside a
  // window counted from the kill's return, outside one counted from before it.
  // The respawn time runs from that return to the read that saw the new id.
  for (const auto which : {Which::seed, Which::broker}) {
    FakeOps ops;
    ops.taskkill_cost = 20s;
    // Depends on time alone, so the two scenarios can share it although they pause for 50 and 100
    // ms.
    ops.breadcrumb_at = [](Clock::time_point now) -> std::optional<std::string> {
      return now - Clock::time_point{} < 45s ? R"({"pid": 100})" : R"({"pid": 200})";
    };
    // Filled from inside the lambda, because run_capturing takes a body that returns nothing.
    Clock::duration respawn_time{};
    EXPECT_FALSE(run_capturing([&] {
      respawn_time = which == Which::seed ? brain_split::seed_anchor_survives_brain_cycle(ops)
                                          : brain_split::broker_survives_brain_kill_and_respawns_it(ops);
    }));
    EXPECT_EQ(ops.count("taskkill 200"), 1);
    // The kill returns at 20 s and the new id is read at 45 s. The last kill takes another 20 s,
    // which must not be counted.
    EXPECT_EQ(respawn_time, 25s);
  }
}

// The failure of the issue this record exists for: a kill that worked, a
// breadcrumb that kept the killed brain's id for the whole window, a broker
// that stayed up. Every line, then the unchanged panic report.
TEST(SuiteScenario, FailedScenarioShowsItsRecordJustBeforeThePanicReport) {
  FakeOps ops;
  ops.breadcrumb.set({R"({"pid": 100})"});
  const auto failure = run_capturing([&] { brain_split::broker_survives_brain_kill_and_respawns_it(ops); });
  ASSERT_TRUE(failure.has_value());
  // The exit code and the quoted text are the fake's fixed answers for a taskkill run; stdout is
  // empty, so the words come from stderr.
  const std::string kill = R"(taskkill /PID 100 /F /T: exit 128, said "daemon: running")";
  // The breadcrumb has two lines although its state never changes, because the kill lies between
  // them. The second covers 600 reads from 0 s, 50 ms apart, so the last is at 599 * 50 ms =
  // 29.950 s.
  const std::string record = RECORD_HEADING +
                             "    +0.000s  home /fake/home\n"
                             "    +0.000s  started /fake/bin/vant daemon run: pid 10\n"
                             "    +0.000s  breadcrumb names pid 100\n"
                             "    +0.000s  vant daemon run is running\n"
                             "    +0.000s  " +
                             kill +
                             "\n"
                             "    +0.000s  breadcrumb names pid 100 (600 times, until +29.950s)\n"
                             "   +30.000s  vant daemon run is running\n"
                             "   +30.000s  vant daemon run suspended\n"
                             "   +30.000s  " +
                             kill +
                             "\n"
                             "   +30.000s  vant daemon run terminated\n";
  ASSERT_TRUE(failure->report.starts_with(record)) << failure->report;
  // The report as the runner writes it: from a line break on.
  EXPECT_TRUE(failure->report.substr(record.size()).starts_with("\nthread '")) << failure->report;
  EXPECT_NE(failure->report.find(") panicked at suite/brain_split.cpp:"), std::string::npos);
  EXPECT_NE(failure->report.find(":\nsupervisor did not respawn the brain after it was killed\n"),
            std::string::npos);
}

TEST(SuiteScenario, KeepHomeKeepsAFailedScenariosHomeAndNamesIt) {
  for (const auto which : {Which::seed, Which::broker}) {
    FakeOps failing;
    failing.keep_home = true;
    const auto failure = run_capturing([&] { run_scenario(which, failing); });
    ASSERT_TRUE(failure.has_value());
    // The record names the place the home was moved to, as keep() returned it, not its old path.
    const auto named = failure->report.find("s  home kept: /fake/home-kept (BRAIN_SPLIT_KEEP_HOME=1)\n");
    ASSERT_NE(named, std::string::npos) << failure->report;
    EXPECT_LT(named, record_length(failure->report)) << failure->report;
    // No brain came up: the daemon is terminated and the home moved away,
    // before the panic and the release.
    EXPECT_EQ(effects(failing.events),
              (Events{"terminate daemon", "keep home", "close daemon", "remove home"}));

    // The same setting on a scenario that passes: the home is removed as usual and keep() is not
    // called.
    FakeOps passing;
    passing.keep_home = true;
    passing.breadcrumb.set({R"({"pid": 100})", R"({"pid": 200})"});
    ASSERT_FALSE(run_capturing([&] { run_scenario(which, passing); }));
    EXPECT_EQ(passing.count("keep home"), 0);
    EXPECT_EQ(passing.events.back(), "remove home");
  }
}

// A last kill that fails (its output cannot be read) lets the held broker
// go on before the failure, so nothing stays suspended behind the test.
TEST(SuiteScenario, HeldBrokerIsResumedWhenTheLastKillFails) {
  for (const auto which : {Which::seed, Which::broker}) {
    FakeOps ops;
    // The brain comes back, so the scenario gets as far as its cleanup before anything fails.
    ops.breadcrumb.set({R"({"pid": 100})", R"({"pid": 200})"});
    ops.taskkill_read_error = os_error(5);
    // The first kill, of 100, reads fine. The cleanup kill, of 200, comes while the broker is
    // suspended and is the one that fails.
    ops.taskkills_before_read_error = 1;
    const auto failure = run_capturing([&] { run_scenario(which, ops); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, UNEXPECTED + ": " + os_error(5).render());
    EXPECT_EQ(effects(ops.events),
              then_close({"taskkill 100", "suspend daemon", "taskkill 200", "resume daemon"}));
    // The record has to come out on this path too, though the failure is in the cleanup.
    EXPECT_TRUE(failure->report.starts_with(RECORD_HEADING)) << failure->report;
  }
}

TEST(SuiteScenario, SeedRespawnLoopProbesEveryPassUntilTheDeadline) {
  FakeOps ops;
  ops.breadcrumb.set({R"({"pid": 100})"});
  const auto failure = run_capturing([&] { brain_split::seed_anchor_survives_brain_cycle(ops); });
  ASSERT_TRUE(failure.has_value());
  // Passes at 0, 0.1, ..., 29.9 s: each probes, reads and pauses; at 30 s the loop ends.
  EXPECT_EQ(ops.count("status"), 1 + 300);
  EXPECT_EQ(ops.count(R"(read {"pid": 100})"), 1 + 300);
  // 300 pauses of 100 ms; probes and reads cost no fake time here.
  EXPECT_EQ(ops.clock - Clock::time_point{}, 30s);
}

TEST(SuiteScenario, ProbeThatOutlastsTheDeadlineFinishesItsPass) {
  FakeOps ops;
  ops.breadcrumb.set({R"({"pid": 100})"});
  // The probe once up is free and the later ones take 20 s. The first pass ends at 20.1 s. The
  // second starts inside the window, has its answer at 40.1 s, past the 30 s deadline, and still
  // reads and pauses.
  ops.probes.set({running(), costing(20s)});
  const auto failure = run_capturing([&] { brain_split::seed_anchor_survives_brain_cycle(ops); });
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->message, "supervisor did not respawn the brain");
  // Once up; loop passes at 0 s and 20.1 s; at 40.2 s the loop ends without a probe.
  EXPECT_EQ(ops.count("status"), 3);
  // One read to come up and one in each of the two passes, so the late pass did read the
  // breadcrumb after its probe.
  EXPECT_EQ(ops.count(R"(read {"pid": 100})"), 3);
}

TEST(SuiteScenario, WaitWithZeroWindowReadsNothing) {
  FakeOps ops;
  ops.breadcrumb.set({R"({"pid": 1})"});
  // A usable breadcrumb is ready, so the empty result shows that the window is checked before the
  // first read.
  EXPECT_EQ(brain_split::wait_for_brain_pid(ops, BREADCRUMB, 0s), std::nullopt);
  EXPECT_EQ(brain_split::wait_for_new_brain_pid(ops, BREADCRUMB, 7, 0s), std::nullopt);
  EXPECT_TRUE(ops.events.empty());
}

TEST(SuiteScenario, WaitEndsAtMostOneAttemptAndPauseAfterItsWindow) {
  FakeOps ops;
  // Reads fall at 0, 50 and 100 ms. The last pause is not shortened to fit, so the wait ends at
  // 150 ms, 30 ms after its window.
  EXPECT_EQ(brain_split::wait_for_brain_pid(ops, BREADCRUMB, 120ms), std::nullopt);
  const Events expected = {"read -", "sleep 50", "read -", "sleep 50", "read -", "sleep 50"};
  EXPECT_EQ(ops.events, expected);
}

TEST(SuiteScenario, WaitsRetryUnusableBreadcrumbsAndReturnTheFirstGoodId) {
  FakeOps first;
  // Missing, cut off in the middle, and an id given as a string are each retried. The fourth read
  // gives 12 after three pauses; the 13 behind it would show a read too many.
  first.breadcrumb.set({std::nullopt, "{\"pid\": ", R"({"pid": "12"})", R"({"pid": 12})", R"({"pid": 13})"});
  EXPECT_EQ(brain_split::wait_for_brain_pid(first, BREADCRUMB, 30s), 12u);
  EXPECT_EQ(first.count("sleep 50"), 3);

  FakeOps fresh;
  // 7 is the id to get past: two reads of it and a missing file are retried, and 9 is returned
  // without looking at 11.
  fresh.breadcrumb.set({R"({"pid": 7})", R"({"pid": 7})", std::nullopt, R"({"pid": 9})", R"({"pid": 11})"});
  EXPECT_EQ(brain_split::wait_for_new_brain_pid(fresh, BREADCRUMB, 7, 30s), 9u);
  EXPECT_EQ(fresh.count("sleep 50"), 3);

  // An id above 32 bits is not ready yet, never its low 32 bits (9 or 7).
  FakeOps wide;
  // These are 2^32 + 9 and 2^32 + 7. Cut to 32 bits, the first would pass for a new brain with id
  // 9; both are retried instead, which takes two pauses.
  wide.breadcrumb.set({R"({"pid": 4294967305})", R"({"pid": 4294967303})", R"({"pid": 11})"});
  EXPECT_EQ(brain_split::wait_for_new_brain_pid(wide, BREADCRUMB, 7, 30s), 11u);
  EXPECT_EQ(wide.count("sleep 50"), 2);
}

}  // namespace
