#include "vant/broker.hpp"

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "vant/broker_policy.hpp"
#include "vant/supervisor.hpp"
#include "vant/win32/brain_launcher.hpp"
#include "vant/win32/home_state.hpp"
#include "vant/win32/owned_handle.hpp"
#include "vant/win32/spawn_self.hpp"
#include "vant/win32/status_pipe.hpp"

namespace vant {
namespace {

// Waited for by the console handler of a closing console, so the broker can
// stop its brains before Windows ends the process.
constexpr DWORD CLOSE_GRACE_MS = 5000;

enum class Stop { running, signalled, home_gone, handed_over };

// Set by the console handler (another thread); both events live as long as
// the handler is installed.
HANDLE g_stop_event = nullptr;
HANDLE g_done_event = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
  ::SetEvent(g_stop_event);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    ::WaitForSingleObject(g_done_event, CLOSE_GRACE_MS);
  return TRUE;
}

// Installs the console handler for the broker's lifetime and tells a
// waiting handler when the broker is done.
class ConsoleEvents {
 public:
  ConsoleEvents()
      : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    g_stop_event = stop_.get();
    g_done_event = done_.get();
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
  }
  ConsoleEvents(const ConsoleEvents&) = delete;
  ConsoleEvents& operator=(const ConsoleEvents&) = delete;
  ~ConsoleEvents() {
    ::SetEvent(done_.get());
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
  }
  bool valid() const noexcept { return stop_.valid() && done_.valid(); }
  HANDLE stop() const noexcept { return stop_.get(); }

 private:
  OwnedHandle stop_;
  OwnedHandle done_;
};

// The brains' "I am up" channel: an inbound pipe read with overlapped I/O
// by the broker; every brain inherits the one write handle.
class NotifyPipe {
 public:
  static Outcome<std::unique_ptr<NotifyPipe>> create() {
    auto pipe = std::unique_ptr<NotifyPipe>(new NotifyPipe);
    static LONG counter = 0;
    const std::wstring name = L"\\\\.\\pipe\\vant-notify-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(::InterlockedIncrement(&counter));
    pipe->read_.reset(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0, nullptr));
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (pipe->read_.valid()) {
      pipe->write_.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    pipe->event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!pipe->read_.valid() || !pipe->write_.valid() || !pipe->event_.valid() || !pipe->start_read()) {
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot create a pipe", static_cast<int>(::GetLastError())));
    }
    return pipe;
  }
  NotifyPipe(const NotifyPipe&) = delete;
  NotifyPipe& operator=(const NotifyPipe&) = delete;
  ~NotifyPipe() {
    if (!read_.valid()) return;
    ::CancelIo(read_.get());
    DWORD ignored = 0;
    ::GetOverlappedResult(read_.get(), &overlapped_, &ignored, TRUE);
  }

  HANDLE event() const noexcept { return event_.get(); }
  HANDLE write_end() const noexcept { return write_.get(); }
  // After the event fired: the bytes that arrived; the next read is started.
  std::string take() {
    DWORD length = 0;
    if (!::GetOverlappedResult(read_.get(), &overlapped_, &length, FALSE) &&
        ::GetLastError() == ERROR_IO_INCOMPLETE) {
      return {};
    }
    std::string bytes(buffer_, length);
    start_read();
    return bytes;
  }

 private:
  NotifyPipe() = default;
  bool start_read() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    ::ResetEvent(event_.get());
    if (::ReadFile(read_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_)) return true;
    return ::GetLastError() == ERROR_IO_PENDING;
  }

  OwnedHandle read_;
  OwnedHandle write_;
  OwnedHandle event_;
  OVERLAPPED overlapped_{};
  char buffer_[256];
};

bool signalled(HANDLE handle) { return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

class Broker {
 public:
  Broker(const FaultSet& faults, Home& home, OwnedHandle lock, HANDLE stop_event, StatusServer server,
         std::unique_ptr<NotifyPipe> notify, OwnedHandle home_dir, OwnedHandle job)
      : faults_(faults),
        home_(home),
        lock_(std::move(lock)),
        stop_event_(stop_event),
        server_(std::move(server)),
        notify_(std::move(notify)),
        home_dir_(std::move(home_dir)),
        job_(std::move(job)),
        launcher_(home_dir_.get(), notify_->write_end(), job_.get()),
        supervisor_(faults, home, launcher_) {}

  int run() {
    auto now = Clock::now();
    supervisor_.start(now);
    auto next_home_check = now + BROKER_HOME_CHECK;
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
        next_home_check = now + BROKER_HOME_CHECK;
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
    if (auto started = start_stand_in(brain); !started) report(started.error());
    launcher_.release(brain);
    supervisor_.release();
    return Stop::handed_over;
  }

  Outcome<void> start_stand_in(Pid brain) {
    HANDLE self = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                           SYNCHRONIZE, TRUE, 0)) {
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot watch the broker", static_cast<int>(::GetLastError())));
    }
    const OwnedHandle broker(self);
    // The listening instance of the status pipe goes to the stand-in, so a
    // probe that connects while the broker exits is answered by the
    // stand-in: the answer has no gap, as with the inherited socket on POSIX.
    const HANDLE listening = server_.share_listening();
    if (listening == nullptr) {
      return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot hand over the status pipe",
                                        static_cast<int>(::GetLastError())));
    }
    std::vector<std::string> args{
        "daemon",          "stand-in",
        "--broker-handle", std::to_string(reinterpret_cast<std::uintptr_t>(self)),
        "--pipe-handle",   std::to_string(reinterpret_cast<std::uintptr_t>(listening)),
        "--broker",        std::to_string(current_pid()),
        "--brain",         std::to_string(brain),
        "--generation",    std::to_string(supervisor_.generation())};
    if (faults_.has(Fault::no_ready)) args.emplace_back("--no-breadcrumb");
    auto stand_in = spawn_self(args, "the stand-in");
    if (!stand_in) return std::unexpected(stand_in.error());
    ::ResumeThread(stand_in->thread.get());
    return {};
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
  OwnedHandle lock_;
  HANDLE stop_event_;
  StatusServer server_;
  std::unique_ptr<NotifyPipe> notify_;
  OwnedHandle home_dir_;
  OwnedHandle job_;
  Win32BrainLauncher launcher_;
  Supervisor supervisor_;
  std::deque<OwnedHandle> held_;
  ReadyMessages pending_ready_;
};

Outcome<OwnedHandle> kill_on_close_job() {
  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job.valid() ||
      !::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot create a job object", static_cast<int>(::GetLastError())));
  }
  return job;
}

}  // namespace

int broker_main(const FaultSet& faults) {
  auto home = Home::open_or_create();
  if (!home) return report(home.error());
  auto lock = lock_home(*home);
  if (!lock) return report(lock.error());

  ConsoleEvents console;
  if (!console.valid())
    return report(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot watch console events", static_cast<int>(::GetLastError())));
  auto server = StatusServer::listen(*home);
  if (!server) return report(server.error());
  auto notify = NotifyPipe::create();
  if (!notify) return report(notify.error());
  OwnedHandle home_dir = open_home_dir(*home, true);
  if (!home_dir.valid())
    return report(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot open the home", static_cast<int>(::GetLastError())));
  auto job = kill_on_close_job();
  if (!job) return report(job.error());

  Broker broker(faults, *home, std::move(*lock), console.stop(), std::move(*server), std::move(*notify),
                std::move(home_dir), std::move(*job));
  return broker.run();
}

}  // namespace vant
