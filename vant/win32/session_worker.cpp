#include "vant/session_worker.hpp"

#include <thread>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows.hpp"
#include "platform/windows_command_line.hpp"
#include "vant/vant_error.hpp"
#include "vant/win32/spawn_self.hpp"

namespace vant {
namespace {

using platform::win32::UniqueHandle;

// Starts `vant daemon worker [extra]` with this process's standard output and
// error and nothing else inherited (where the system honours a handle list),
// asking to break away from the job; started anyway if the job refuses.
Outcome<void> start_worker_process(const std::string& extra) {
  const auto own = platform::current_executable();
  if (!own)
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot start the session worker", own.error()));
  std::vector<std::string> words{*own, "daemon", "worker"};
  if (!extra.empty()) words.push_back(extra);
  const std::wstring program = platform::win32::wide(*own);
  std::wstring line = platform::win32::wide(platform::windows_command_line(words));

  const UniqueHandle output = inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE));
  const UniqueHandle error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  std::vector<HANDLE> passed;
  if (output.valid()) passed.push_back(output.get());
  if (error.valid()) passed.push_back(error.get());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = error.get();
  std::vector<unsigned char> storage;
  auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(nullptr);
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  storage.resize(size);
  if (!passed.empty() && size != 0 &&
      ::InitializeProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data()), 1,
                                          0, &size)) {
    list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed.data(),
                                     passed.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list);
      list = nullptr;
    }
  }
  startup.lpAttributeList = list;
  const DWORD base = DETACHED_PROCESS | (list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION info{};
  BOOL started =
      ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, base | CREATE_BREAKAWAY_FROM_JOB,
                       nullptr, nullptr, &startup.StartupInfo, &info);
  // A job that does not allow breaking away refuses the flag.
  if (!started)
    started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, base, nullptr, nullptr,
                               &startup.StartupInfo, &info);
  const DWORD failure = started ? 0 : ::GetLastError();
  if (list) ::DeleteProcThreadAttributeList(list);
  if (!started)
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot start the session worker", static_cast<int>(failure)));
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

}  // namespace

void start_session_worker() noexcept {
  // Through a go-between that exits at once: the worker's parent is then a
  // process that no longer exists, so no tree of the brain contains it.
  if (auto started = start_worker_process("--detach"); !started) report(started.error());
}

int worker_main(std::span<const std::string> args) {
  if (args.size() == 1 && args[0] == "--detach") {
    if (auto started = start_worker_process(""); !started) return report(started.error());
    return EXIT_OK;
  }
  if (!args.empty()) return report(Failure{EXIT_USAGE, "worker: unknown option " + args[0]});
  std::this_thread::sleep_for(WORKER_LIFETIME);
  return EXIT_OK;
}

}  // namespace vant
