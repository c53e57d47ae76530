#include "platform/process.hpp"

#include "platform/internal/child_registry.hpp"
#include "platform/internal/program_search_backend.hpp"
#include "platform/internal/start_hook.hpp"
#include "platform/win32/environment_block.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"
#include "platform/windows_command_line.hpp"

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

// The process handle keeps the pid from being reused while it is open, so
// terminate() can never hit another process; `mutex` only guards the status.
struct Child::State {
  win32::UniqueHandle process;
  DWORD pid = 0;
  internal::ChildRegistry* registry = nullptr;  // where it is listed, if anywhere
  std::mutex mutex;
  std::optional<ExitStatus> status;  // set once the end has been seen
  bool terminated = false;           // TerminateProcess succeeded
  win32::UniqueHandle out;
  win32::UniqueHandle err;
};

namespace {

// How much one read of a child's output takes at most.
constexpr DWORD READ_CHUNK = 64 * 1024;
// What Child::terminate() gives as the exit code.
constexpr UINT TERMINATED_EXIT_CODE = 1;

Error invalid(std::string message) { return Error(ErrorKind::invalid_input, std::move(message)); }

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

// An inheritable copy of a standard handle, or none when the process has
// none (the child then has none either).
Result<win32::UniqueHandle> inheritable_copy(DWORD which) {
  const HANDLE source = ::GetStdHandle(which);
  if (source == nullptr || source == INVALID_HANDLE_VALUE) return win32::UniqueHandle();
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return std::unexpected(Error::last_os_error());
  }
  return win32::UniqueHandle(copy);
}

Result<win32::UniqueHandle> empty_input() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  win32::UniqueFileHandle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inherit, OPEN_EXISTING, 0, nullptr));
  if (!nul.valid()) return std::unexpected(Error::last_os_error());
  return win32::UniqueHandle(nul.release());
}

struct Pipe {
  win32::UniqueHandle read;   // ours
  win32::UniqueHandle write;  // the child's, inheritable
};

Result<Pipe> make_pipe() {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return std::unexpected(Error::last_os_error());
  Pipe pipe{win32::UniqueHandle(read), win32::UniqueHandle(write)};
  if (!::SetHandleInformation(pipe.read.get(), HANDLE_FLAG_INHERIT, 0)) {
    return std::unexpected(Error::last_os_error());
  }
  return pipe;
}

// The child's standard handles: inherited copies, the NUL device, or pipes.
struct ChildStdio {
  win32::UniqueHandle in, out, err;
  win32::UniqueHandle out_read, err_read;
};

Result<ChildStdio> child_stdio(const Command& command) {
  ChildStdio stdio;
  auto in = command.stdin_mode == StdinMode::empty ? empty_input() : inheritable_copy(STD_INPUT_HANDLE);
  if (!in) return std::unexpected(in.error());
  stdio.in = std::move(*in);
  const auto output = [](OutputMode mode, DWORD which, win32::UniqueHandle& child_end,
                         win32::UniqueHandle& our_end) -> Result<void> {
    if (mode == OutputMode::pipe) {
      auto pipe = make_pipe();
      if (!pipe) return std::unexpected(pipe.error());
      child_end = std::move(pipe->write);
      our_end = std::move(pipe->read);
      return {};
    }
    auto copy = inheritable_copy(which);
    if (!copy) return std::unexpected(copy.error());
    child_end = std::move(*copy);
    return {};
  };
  if (auto r = output(command.stdout_mode, STD_OUTPUT_HANDLE, stdio.out, stdio.out_read); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = output(command.stderr_mode, STD_ERROR_HANDLE, stdio.err, stdio.err_read); !r) {
    return std::unexpected(r.error());
  }
  return stdio;
}

// The start's attributes: what the child inherits, limited to its standard
// handles, so that a pipe made for another child started at the same time is
// never held open here; and the job it is born in, so that no moment exists
// in which it lives outside the job.
class StartAttributes {
 public:
  StartAttributes() = default;
  StartAttributes(const StartAttributes&) = delete;
  StartAttributes& operator=(const StartAttributes&) = delete;
  ~StartAttributes() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }

  // Null when there is nothing to set. A system that knows no job list
  // (older than Windows 10) starts the child without one: joined_job() then
  // says so, and the caller puts the child in the job before it runs.
  Result<LPPROC_THREAD_ATTRIBUTE_LIST> make(std::vector<HANDLE> handles, HANDLE job) {
    handles_ = std::move(handles);
    job_ = job;
    if (handles_.empty() && job_ == nullptr) return nullptr;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 2, 0, &size))
      return std::unexpected(Error::last_os_error());
    list_ = list;
    if (!handles_.empty() &&
        !::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(Error::last_os_error());
    }
    joined_job_ = job_ != nullptr && ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST,
                                                                 &job_, sizeof job_, nullptr, nullptr);
    return list_;
  }

  bool joined_job() const noexcept { return joined_job_; }

 private:
  std::vector<HANDLE> handles_;
  HANDLE job_ = nullptr;
  bool joined_job_ = false;
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A start counted as under way for the registry, from before the system's
// process start until the child is listed or the start has failed.
class StartUnderWay {
 public:
  explicit StartUnderWay(internal::ChildRegistry* registry) noexcept
      : registry_(registry != nullptr && registry->begin_start() ? registry : nullptr),
        refused_(registry != nullptr && registry_ == nullptr) {}
  StartUnderWay(const StartUnderWay&) = delete;
  StartUnderWay& operator=(const StartUnderWay&) = delete;
  ~StartUnderWay() {
    if (registry_ != nullptr) registry_->end_start();
  }
  bool refused() const noexcept { return refused_; }

 private:
  internal::ChildRegistry* registry_;
  bool refused_;
};

Error ending() { return Error(ErrorKind::other, "the process is ending: no child starts any more"); }

ExitStatus status_of(HANDLE process, bool terminated) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ExitStatus status;
  status.code = static_cast<int>(code);
  status.terminated = terminated && code == TERMINATED_EXIT_CODE;
  return status;
}

// Reads the pipe to its end: the child's end closed (ERROR_BROKEN_PIPE).
Result<void> read_to_end(HANDLE pipe, std::string& bytes) {
  for (;;) {
    // Straight into the string: no buffer of this size on a worker's stack.
    const std::size_t before = bytes.size();
    bytes.resize(before + READ_CHUNK);
    DWORD got = 0;
    const BOOL ok = ::ReadFile(pipe, bytes.data() + before, READ_CHUNK, &got, nullptr);
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    bytes.resize(before + got);
    if (!ok) {
      if (error == ERROR_BROKEN_PIPE) return {};
      return std::unexpected(Error::from_os(static_cast<int>(error)));
    }
  }
}

// The child's end has been seen: no registry needs to name it any more.
void forget(const Child::State& state) {
  if (state.registry == nullptr) return;
  const std::lock_guard listing(*state.registry);
  state.registry->forget_child(state.pid);
}

}  // namespace

Result<Child> start_child(const Command& command, internal::ChildRegistry* registry) {
  if (has_nul(command.program)) return std::unexpected(invalid("program name contains a NUL byte"));
  for (const auto& arg : command.args) {
    if (has_nul(arg)) return std::unexpected(invalid("argument contains a NUL byte"));
  }
  std::string path = command.program;
  if (!backend::names_a_path(path)) {
    auto found = find_program(path);
    if (!found) return std::unexpected(found.error());
    path = std::move(*found);
  }
  auto environment = win32::environment_block(command.env_overrides);
  if (!environment) return std::unexpected(environment.error());
  std::vector<std::string> arguments{command.program};
  arguments.insert(arguments.end(), command.args.begin(), command.args.end());
  std::wstring command_line = win32::wide(windows_command_line(arguments));

  // The registry's lock is not held across CreateProcessW: under Wine a
  // start can hang when an interrupt reaches the half-made child, and the
  // interrupt's clean-up needs the lock. The start counts as under way
  // instead; the child is born suspended (in the job where the system can
  // do that), listed, and only then resumed, so a clean-up finds it, or ends
  // it through the job, or refuses it before it runs a single instruction.
  const StartUnderWay start(registry);
  if (start.refused()) return std::unexpected(ending());
  HANDLE job = nullptr;
  HANDLE account_job = nullptr;
  if (registry != nullptr) {
    const std::lock_guard listing(*registry);
    job = registry->job();
    account_job = registry->account_job();
  }
  auto stdio = child_stdio(command);
  if (!stdio) return std::unexpected(stdio.error());
  std::vector<HANDLE> inherited;
  for (const auto* handle : {&stdio->in, &stdio->out, &stdio->err}) {
    if (handle->valid()) inherited.push_back(handle->get());
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdio->in.get();
  startup.StartupInfo.hStdOutput = stdio->out.get();
  startup.StartupInfo.hStdError = stdio->err.get();
  StartAttributes attributes;
  DWORD flags = command.creation_flags | CREATE_UNICODE_ENVIRONMENT;
  auto list = attributes.make(std::move(inherited), job);
  if (!list) return std::unexpected(list.error());
  if (*list != nullptr) {
    startup.lpAttributeList = *list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  if (registry != nullptr) flags |= CREATE_SUSPENDED;

  internal::run_start_hook();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(win32::wide(path).c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        environment->data(), nullptr, &startup.StartupInfo, &info)) {
    return std::unexpected(Error::last_os_error());
  }
  auto state = std::make_unique<Child::State>();
  state->process.reset(info.hProcess);
  state->pid = info.dwProcessId;
  const win32::UniqueHandle thread(info.hThread);
  if (registry != nullptr) {
    bool listed = false;
    DWORD join_failure = ERROR_SUCCESS;
    {
      const std::lock_guard listing(*registry);
      if (registry->accepts_children()) {
        // Into the runner's job, and the job of the test's process account
        // nested in it, before it runs: nothing it starts can leave them. A
        // child that cannot join would run outside every account, so it is
        // never resumed.
        if (job != nullptr && !attributes.joined_job() && !::AssignProcessToJobObject(job, info.hProcess))
          join_failure = ::GetLastError();
        if (join_failure == ERROR_SUCCESS && account_job != nullptr &&
            !::AssignProcessToJobObject(account_job, info.hProcess))
          join_failure = ::GetLastError();
        if (join_failure == ERROR_SUCCESS) {
          registry->add_child(info.dwProcessId, info.hProcess);
          listed = true;
        }
      }
    }
    if (!listed) {
      ::TerminateProcess(info.hProcess, TERMINATED_EXIT_CODE);
      ::WaitForSingleObject(info.hProcess, 5000);
      if (join_failure != ERROR_SUCCESS)
        return std::unexpected(Error::from_os(static_cast<int>(join_failure)));
      return std::unexpected(ending());
    }
    ::ResumeThread(thread.get());
  }
  state->registry = registry;
  state->out = std::move(stdio->out_read);
  state->err = std::move(stdio->err_read);
  return Child(state.release());
}

Child::Child(Child&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

Child::~Child() { close(); }

std::uint32_t Child::pid() const noexcept { return state_ ? state_->pid : 0; }

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (state_ == nullptr) return std::unexpected(invalid("child handle is closed"));
  std::lock_guard lock(state_->mutex);
  if (state_->status) return state_->status;
  switch (::WaitForSingleObject(state_->process.get(), 0)) {
    case WAIT_TIMEOUT: return std::optional<ExitStatus>();
    case WAIT_OBJECT_0: break;
    default: return std::unexpected(Error::last_os_error());
  }
  state_->status = status_of(state_->process.get(), state_->terminated);
  forget(*state_);
  return state_->status;
}

Result<void> Child::terminate() {
  if (state_ == nullptr) return std::unexpected(invalid("child handle is closed"));
  std::lock_guard lock(state_->mutex);
  if (state_->status) return {};
  if (::TerminateProcess(state_->process.get(), TERMINATED_EXIT_CODE)) {
    state_->terminated = true;
    return {};
  }
  const Error error = Error::last_os_error();
  // A process that has ended refuses the termination (access denied).
  if (::WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
  return std::unexpected(error);
}

Result<ExitStatus> Child::wait() {
  if (state_ == nullptr) return std::unexpected(invalid("child handle is closed"));
  // Not under the lock: terminate() from another thread must get through.
  if (::WaitForSingleObject(state_->process.get(), INFINITE) == WAIT_FAILED) {
    return std::unexpected(Error::last_os_error());
  }
  std::lock_guard lock(state_->mutex);
  if (!state_->status) {
    state_->status = status_of(state_->process.get(), state_->terminated);
    forget(*state_);
  }
  return *state_->status;
}

Result<CapturedOutput> Child::read_output() {
  if (state_ == nullptr) return std::unexpected(invalid("child handle is closed"));
  CapturedOutput output;
  // Taken from the state: read to their end once, closed when done.
  win32::UniqueHandle out = std::move(state_->out);
  win32::UniqueHandle err = std::move(state_->err);
  // Both at once: standard error on a thread of its own, so that neither
  // pipe can fill up while the other is read.
  Result<void> err_result;
  std::thread err_reader;
  if (out.valid() && err.valid()) {
    try {
      err_reader = std::thread([&] { err_result = read_to_end(err.get(), output.stderr_bytes); });
    } catch (const std::system_error& error) {
      return std::unexpected(Error(ErrorKind::other, error.what()));
    }
  } else if (err.valid()) {
    err_result = read_to_end(err.get(), output.stderr_bytes);
  }
  Result<void> out_result;
  if (out.valid()) out_result = read_to_end(out.get(), output.stdout_bytes);
  if (err_reader.joinable()) err_reader.join();
  if (!out_result) return std::unexpected(out_result.error());
  if (!err_result) return std::unexpected(err_result.error());
  return output;
}

void Child::close_stdout() noexcept {
  if (state_ != nullptr) state_->out.reset();
}

// A registry keeps its own handle until the child's end is noticed; the
// process itself runs on.
void Child::close() noexcept {
  std::unique_ptr<State> state(std::exchange(state_, nullptr));
  if (state != nullptr && !state->status && state->registry != nullptr)
    state->registry->release_unwaited(state->pid);
}

}  // namespace platform
