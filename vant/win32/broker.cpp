#include "vant/broker.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/job_object.hpp"
#include "platform/win32/windows.hpp"
#include "vant/broker_policy.hpp"
#include "vant/supervisor.hpp"
#include "vant/win32/brain_launcher.hpp"
#include "vant/win32/console_events.hpp"
#include "vant/win32/home_state.hpp"
#include "vant/win32/notify_pipe.hpp"
#include "vant/win32/stand_in.hpp"
#include "vant/win32/status_pipe.hpp"

namespace vant {
namespace {

enum class Stop { running, signalled, home_gone, handed_over };

// Two standbys, and a slot left by a promotion filled again only after a
// second without a promotion or a status probe. Whoever runs the daemon
// tends to kill a brain and end the broker outright right after, and a
// process ended while it is inside CreateProcessW can leave the child it
// was making half-started (Wine keeps such a child forever, outside every
// job, where nothing can end it). With two standbys ready, the deaths a
// watcher causes are replaced without a start, and the broker starts
// nothing while it is being watched.
constexpr StandbyPlan STANDBYS{2, std::chrono::seconds(1)};

bool signalled(HANDLE handle) { return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

class Broker {
 public:
  Broker(const FaultSet& faults, Home& home, HANDLE stop_event, StatusServer server,
         std::unique_ptr<NotifyPipe> notify, UniqueFileHandle home_dir, platform::win32::Job job)
      : faults_(faults),
        home_(home),
        stop_event_(stop_event),
        server_(std::move(server)),
        notify_(std::move(notify)),
        home_dir_(std::move(home_dir)),
        job_(std::move(job)),
        launcher_(home_dir_.get(), notify_->write_end(), job_, faults),
        supervisor_(faults, home, launcher_, STANDBYS) {}

  int run() {
    auto now = Clock::now();
    supervisor_.start(now);
    auto next_home_check = now + HOME_CHECK;
    Stop stop = Stop::running;
    while (stop == Stop::running) {
      std::vector<HANDLE> waits{stop_event_, notify_->event(), server_.event()};
      for (const auto& [pid, process] : launcher_.children()) waits.push_back(process.get());
      ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                               timeout_ms(next_home_check));
      now = Clock::now();

      // Stops and deaths first, and a dead brain replaced at once: a probe
      // answered in this round must already know about it.
      if (signalled(stop_event_)) stop = Stop::signalled;
      if (stop == Stop::running) stop = reap_children(now);
      if (stop == Stop::running) supervisor_.tick(now);
      if (stop == Stop::running && signalled(notify_->event())) stop = drain_ready_messages();
      if (stop == Stop::running && signalled(server_.event())) serve_probes(now);
      if (stop == Stop::running && now >= next_home_check) {
        if (home_.gone() || breadcrumb_removed()) stop = Stop::home_gone;
        next_home_check = now + HOME_CHECK;
      }
      if (stop == Stop::running) supervisor_.tick(now);
    }
    return finish(stop);
  }

 private:
  DWORD timeout_ms(Clock::time_point next_home_check) const {
    auto wake = next_home_check;
    if (auto due = supervisor_.wake_at(); due && *due < wake) wake = *due;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    return static_cast<DWORD>(std::max<std::int64_t>(left, 0));
  }

  // A file that a process holds open keeps its name on Windows until the
  // last handle is closed, unless the file system deletes with POSIX
  // semantics (Wine does not, nor do older Windows file systems): so a
  // removal of the home takes every file but the lock file this broker
  // holds, and then fails on the directory. The breadcrumb, never removed
  // by the daemon once published, is gone from such a home: the broker
  // takes that as the home's removal and leaves, which frees the lock file,
  // and the remover's next attempt takes the rest.
  bool breadcrumb_removed() const {
    return supervisor_.breadcrumb_published() && !home_file_exists(home_, BREADCRUMB_NAME);
  }

  Stop reap_children(Clock::time_point now) {
    std::vector<Pid> ended;
    for (const auto& [pid, process] : launcher_.children()) {
      if (signalled(process.get())) ended.push_back(pid);
    }
    for (const Pid pid : ended) {
      launcher_.reap(pid);
      supervisor_.on_child_exit(pid, now);
    }
    // A brain also leaves when its home is removed; then the broker must
    // follow instead of starting brains that cannot write their breadcrumb.
    if (!ended.empty() && home_.gone()) return Stop::home_gone;
    return Stop::running;
  }

  Stop drain_ready_messages() {
    pending_ready_.append(notify_->take());
    while (const auto pid = pending_ready_.next()) {
      if (supervisor_.on_ready(*pid) && supervisor_.brain_outlives_broker()) return hand_over();
    }
    return Stop::running;
  }

  // Under the broker-exit faults: leave the brain running and its
  // breadcrumb and the status answers to a stand-in, and exit.
  Stop hand_over() {
    const Pid brain = supervisor_.brain();
    // The stand-in inherits only what it is given: a handle of the home
    // directory would hold up the home's removal for as long as it lives.
    ::SetHandleInformation(home_dir_.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(notify_->write_end(), HANDLE_FLAG_INHERIT, 0);
    const StandInPlan plan{server_, brain, supervisor_.generation(), !faults_.has(Fault::no_ready),
                           supervisor_.generation() >= 2};
    if (auto started = start_stand_in(plan); !started) report(started.error());
    launcher_.release(brain);
    supervisor_.release();
    return Stop::handed_over;
  }

  void serve_probes(Clock::time_point now) {
    while (auto connection = server_.accept()) {
      const auto reply = probe_answer(faults_, supervisor_, current_pid(), now);
      if (!reply) {
        if (held_.size() == MAX_HELD_PROBES) held_.pop_front();
        held_.push_back(std::move(*connection));
        continue;
      }
      answer(std::move(*connection), *reply);
    }
  }

  int finish(Stop stop) {
    if (stop == Stop::handed_over) return EXIT_OK;
    supervisor_.stop();
    if (stop == Stop::signalled) {
      remove_file(home_, BREADCRUMB_NAME);
      remove_file(home_, LOCK_NAME);
    }
    return EXIT_OK;
  }

  FaultSet faults_;
  Home& home_;
  HANDLE stop_event_;
  StatusServer server_;
  std::unique_ptr<NotifyPipe> notify_;
  UniqueFileHandle home_dir_;
  platform::win32::Job job_;
  Win32BrainLauncher launcher_;
  Supervisor supervisor_;
  std::deque<UniqueFileHandle> held_;
  ReadyMessages pending_ready_;
};

}  // namespace

int broker_main(const FaultSet& faults) {
  auto home = Home::open_or_create();
  if (!home) return report(home.error());
  if (auto locked = lock_home(*home); !locked) return report(locked.error());

  ConsoleEvents console;
  if (!console.valid())
    return report(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot watch console events", static_cast<int>(::GetLastError())));
  auto server = StatusServer::listen(*home);
  if (!server) return report(server.error());
  auto notify = NotifyPipe::create();
  if (!notify) return report(notify.error());
  UniqueFileHandle home_dir = open_home_dir(*home, true);
  if (!home_dir.valid())
    return report(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot open the home", static_cast<int>(::GetLastError())));
  // Every brain that does not outlive the broker is in this job, so it dies
  // with the broker however the broker ends.
  auto job = platform::win32::Job::create_kill_on_close();
  if (!job) return report(os_failure(EXIT_FAILURE_RUNTIME, "cannot create a job object", job.error()));
  // brain-session-worker: the daemon's own job lets a worker break away, so
  // only a job of whoever started the daemon can still hold it.
  if (faults.has(Fault::brain_session_worker) || faults.has(Fault::brain_own_env_worker)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    ::SetInformationJobObject(job->get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }

  Broker broker(faults, *home, console.stop(), std::move(*server), std::move(*notify), std::move(home_dir),
                std::move(*job));
  return broker.run();
}

}  // namespace vant
