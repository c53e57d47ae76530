#include "platform/machinery/win32/dir_watcher.hpp"

#include <charconv>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/win32/environment_block.hpp"
#include "platform/win32/remove_tree.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"

namespace platform::win32 {
namespace {

// Set only in the watcher's environment: "PIPE PROCESS", the values of its
// inherited handles to the pipe's read end and to the watched process. Named
// like the other variables the runner's machinery sets for the processes it
// starts (TESTRUN_ACCOUNT).
constexpr char WATCHER_VARIABLE[] = "TESTRUN_DIR_WATCHER";
constexpr wchar_t WATCHER_VARIABLE_WIDE[] = L"TESTRUN_DIR_WATCHER";
// Room for every line the process writes while the watcher is busy.
constexpr DWORD PIPE_SIZE = 64 * 1024;
// How long the rest of the pipe gets to be read once the process has ended.
constexpr DWORD READ_REST_MS = 200;
// How long removal is retried while files are still held open.
constexpr int REMOVE_ROUNDS = 40;
constexpr DWORD REMOVE_PAUSE_MS = 50;

bool exists(const std::string& path) {
  return ::GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Applies the complete lines of `pending` to `dirs`; keeps a last partial line.
void apply_lines(std::string& pending, std::vector<std::string>& dirs) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line(pending.data() + start, end - start);
    if (line.size() < 2) continue;
    const std::string path(line.substr(1));
    if (line.front() == '+') {
      dirs.push_back(path);
    } else if (line.front() == '-') {
      std::erase(dirs, path);
    }
  }
  pending.erase(0, start);
}

// The directories the watched process has told of, read by a thread of
// their own.
struct Listed {
  std::mutex mutex;
  std::vector<std::string> dirs;
};

void read_lines(HANDLE pipe, Listed& listed) {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr)) {
    pending.append(buffer, got);
    const std::lock_guard lock(listed.mutex);
    apply_lines(pending, listed.dirs);
  }
}

// Waits for the process's end itself, not for the pipe's: under Wine a child
// whose start the end interrupted can keep the pipe open.
[[noreturn]] void watch(HANDLE pipe, HANDLE process) {
  static Listed listed;
  std::thread reader([pipe] { read_lines(pipe, listed); });
  reader.detach();
  ::WaitForSingleObject(process, INFINITE);
  // What the process wrote before it ended is in the pipe: a moment to read it.
  ::Sleep(READ_REST_MS);
  std::vector<std::string> dirs;
  {
    const std::lock_guard lock(listed.mutex);
    dirs = listed.dirs;
  }
  for (int round = 0; round < REMOVE_ROUNDS && !dirs.empty(); ++round) {
    if (round > 0) ::Sleep(REMOVE_PAUSE_MS);
    std::erase_if(dirs, [](const std::string& dir) {
      remove_tree(dir);
      return !exists(dir);
    });
  }
  ::ExitProcess(0);
}

std::uintptr_t parse_handle(std::string_view& text) {
  std::uintptr_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return 0;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return value;
}

// A program that starts watchers is its own watcher program: this
// initializer runs while its static objects are made, before its main();
// started with WATCHER_VARIABLE set, the program watches and ends here, so
// nothing of its own (no main, no test) ever runs. Without the variable it
// returns at once. start_dir_watcher() refers to the flag, so every program
// that can start a watcher carries the initializer.
const bool watcher_role_checked = [] {
  wchar_t value[64];
  const DWORD length = ::GetEnvironmentVariableW(WATCHER_VARIABLE_WIDE, value, 64);
  if (length == 0 || length >= 64) return true;
  std::string text = narrow(std::wstring_view(value, length));
  std::string_view rest(text);
  const std::uintptr_t pipe = parse_handle(rest);
  const std::uintptr_t process = parse_handle(rest);
  if (pipe == 0 || process == 0) ::ExitProcess(2);
  watch(reinterpret_cast<HANDLE>(pipe), reinterpret_cast<HANDLE>(process));
}();

}  // namespace

Result<UniqueHandle> start_dir_watcher() {
  (void)watcher_role_checked;
  auto self = current_executable();
  if (!self) return std::unexpected(self.error());
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, PIPE_SIZE)) return std::unexpected(Error::last_os_error());
  UniqueHandle read_end(read), write_end(write);
  if (!::SetHandleInformation(write_end.get(), HANDLE_FLAG_INHERIT, 0)) {
    return std::unexpected(Error::last_os_error());
  }
  HANDLE own = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &own,
                         SYNCHRONIZE, TRUE, 0)) {
    return std::unexpected(Error::last_os_error());
  }
  const UniqueHandle watched(own);
  const std::string handles = std::to_string(reinterpret_cast<std::uintptr_t>(read_end.get())) + " " +
                              std::to_string(reinterpret_cast<std::uintptr_t>(watched.get()));
  auto environment = environment_block({{WATCHER_VARIABLE, handles}});
  if (!environment) return std::unexpected(environment.error());

  // Only the two handles: no standard handle, so that the watcher holds no
  // pipe of whoever reads this process's output.
  HANDLE inherited[] = {read_end.get(), watched.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return std::unexpected(Error::last_os_error());
  const bool updated = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                   sizeof inherited, nullptr, nullptr);
  const Error update_error = Error::last_os_error();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.lpAttributeList = list;
  std::wstring command_line = L"\"" + wide(*self) + L"\"";
  PROCESS_INFORMATION info{};
  const BOOL started =
      updated && ::CreateProcessW(wide(*self).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                  DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                                      EXTENDED_STARTUPINFO_PRESENT,
                                  environment->data(), nullptr, &startup.StartupInfo, &info);
  const Error start_error = updated ? Error::last_os_error() : update_error;
  ::DeleteProcThreadAttributeList(list);
  if (!started) return std::unexpected(start_error);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return write_end;
}

}  // namespace platform::win32
