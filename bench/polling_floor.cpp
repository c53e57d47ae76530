// The floor under a default brain_split run: the same runner and the same
// two tests in parallel, making the same fixture calls in the same order
// (the daemon, its status probes, the breadcrumb reads, two taskkill runs per
// test, the stop), but with no brain respawn to wait for: each taskkill
// fells a stand-in process started at the beginning of the test, so the only
// pause is the one READY_POLL before the first brain is up. What a default
// run costs beyond this floor is the daemon's respawn racing the suite's
// polls. The caller times the whole process, as it times brain_split.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "runner/core/panic.hpp"
#include "runner/runner.hpp"
#include "suite/brain_split.hpp"

namespace {

using brain_split::ChildProcess;
using brain_split::DaemonOps;

// What taskkill fells instead of a brain: bench_stand_in_brain, found beside
// this program, started as the daemon starts its brains (on Windows without
// a console), as a child that lives until it is killed. Being our own small
// program, it is the same trivial process on every system.
platform::Result<std::unique_ptr<ChildProcess>> stand_in_brain(DaemonOps& ops) {
  platform::Command command;
  command.program = "bench_stand_in_brain";
  command.stdin_mode = platform::StdinMode::empty;
  command.creation_flags = platform::DETACHED_PROCESS_FLAG;
  return ops.spawn(command);
}

// Owns a stand-in: one still alive when its test ends early is killed.
struct EndStandIn {
  void operator()(ChildProcess* child) const {
    (void)child->terminate();
    (void)child->wait();
    delete child;
  }
};
using StandIn = std::unique_ptr<ChildProcess, EndStandIn>;

void fell(DaemonOps& ops, ChildProcess& stand_in) {
  brain_split::kill_process_tree(ops, stand_in.pid());
  (void)stand_in.wait();
}

struct Started {
  std::unique_ptr<brain_split::DaemonHome> home;
  std::string exe;
  std::string breadcrumb;
  std::unique_ptr<ChildProcess> daemon;
  std::array<StandIn, 2> stand_ins;
};

// Up to and including the first breadcrumb: the one wait that must pause.
// The stand-ins start on a thread of their own during that pause, as the
// daemon starts its brains, so the first read comes right after the daemon
// started, as in the suite.
Started start(DaemonOps& ops) {
  Started started;
  started.home = runner::expect_value(ops.make_home(), runner::UNEXPECTED_ERROR_TEXT);
  started.exe = ops.daemon_exe_path();
  started.breadcrumb = started.home->path() + "/" + std::string(brain_split::BREADCRUMB_NAME);
  started.daemon = runner::expect_value(brain_split::spawn_daemon(ops, started.exe, started.home->path()),
                                        "spawn vant daemon run");
  bool first_brain = false;
  std::array<platform::Result<std::unique_ptr<ChildProcess>>, 2> stand_ins;
  {
    brain_split::RealDaemonOps stand_in_ops;
    std::jthread starter([&] {
      for (auto& stand_in : stand_ins) stand_in = stand_in_brain(stand_in_ops);
    });
    first_brain =
        brain_split::wait_for_brain_pid(ops, started.breadcrumb, brain_split::BRAIN_WAIT).has_value();
  }
  for (std::size_t i = 0; i < stand_ins.size(); ++i) {
    if (stand_ins[i]) started.stand_ins[i] = StandIn(stand_ins[i]->release());
  }
  for (auto& stand_in : stand_ins) {
    (void)runner::expect_value(std::move(stand_in), "spawn the stand-in brain");
  }
  runner::check(first_brain, "no first brain");
  return started;
}

runner::BodyResult broker_floor() {
  brain_split::RealDaemonOps ops;
  Started run = start(ops);
  runner::check(brain_split::daemon_still_running(*run.daemon), "broker gone");
  fell(ops, *run.stand_ins[0]);
  (void)brain_split::read_brain_pid(ops, run.breadcrumb);
  runner::check(brain_split::daemon_still_running(*run.daemon), "broker gone");
  fell(ops, *run.stand_ins[1]);
  brain_split::stop_daemon(*run.daemon);
  return std::nullopt;
}

runner::BodyResult seed_anchor_floor() {
  brain_split::RealDaemonOps ops;
  Started run = start(ops);
  const auto running = [&] { return brain_split::daemon_reports_running(ops, run.exe, run.home->path()); };
  runner::check(running(), "no status");
  fell(ops, *run.stand_ins[0]);
  runner::check(running(), "no status");
  (void)brain_split::read_brain_pid(ops, run.breadcrumb);
  runner::check(running(), "no status");
  runner::check(brain_split::daemon_still_running(*run.daemon), "broker gone");
  fell(ops, *run.stand_ins[1]);
  brain_split::stop_daemon(*run.daemon);
  return std::nullopt;
}

runner::TestCase row(const char* name, runner::DynTestFn body) {
  runner::TestCase test;
  test.name = runner::TestName{name, runner::NameAlignment::none};
  test.origin = runner::TestOrigin::integration;
  test.body = std::move(body);
  return test;
}

}  // namespace

int main() {
  const std::array<runner::TestCase, 2> table{
      row("broker_survives_brain_kill_and_respawns_it", broker_floor),
      row("seed_anchor_survives_brain_cycle", seed_anchor_floor),
  };
  runner::run_driver(table);
  return 0;
}
