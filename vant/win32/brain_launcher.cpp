#include "vant/win32/brain_launcher.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "vant/win32/wide.hpp"

namespace vant {
namespace {

std::uint64_t handle_number(HANDLE handle) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// Quoted for CommandLineToArgvW / the C runtime's argument parser.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring own_program() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

OwnedHandle inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return OwnedHandle(copy);
}

OwnedHandle open_null() {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  return OwnedHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &attributes, OPEN_EXISTING, 0, nullptr));
}

}  // namespace

Outcome<Pid> Win32BrainLauncher::launch(const BrainPlan& plan) {
  const std::wstring program = own_program();
  std::wstring line;
  append_quoted(line, program);
  for (const auto& arg : brain_args(plan, handle_number(home_dir_), handle_number(notify_write_))) {
    line += L' ';
    append_quoted(line, to_wide(arg));
  }
  const OwnedHandle null = open_null();
  OwnedHandle error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null.get();
  startup.hStdOutput = null.get();
  startup.hStdError = error.valid() ? error.get() : null.get();
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so not even its first instruction runs
  // outside it. No console: console events are the broker's alone.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot start a brain", static_cast<int>(::GetLastError())));
  }
  OwnedHandle process(info.hProcess);
  const OwnedHandle thread(info.hThread);
  if (!plan.outlives_broker && !::AssignProcessToJobObject(job_, process.get())) {
    const int code = static_cast<int>(::GetLastError());
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot tie a brain to the broker", code));
  }
  ::ResumeThread(thread.get());
  const Pid pid = info.dwProcessId;
  children_[pid] = std::move(process);
  return pid;
}

void Win32BrainLauncher::end(Pid pid) noexcept {
  const auto child = children_.find(pid);
  if (pid == 0 || child == children_.end()) return;
  ::TerminateProcess(child->second.get(), 1);
  ::WaitForSingleObject(child->second.get(), INFINITE);
  children_.erase(child);
}

}  // namespace vant
