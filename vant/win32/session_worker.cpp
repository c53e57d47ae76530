#include "vant/session_worker.hpp"

#include <thread>
#include <vector>

#include "platform/env.hpp"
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

// The environment block a daemon builds for its workers: nothing of the
// brain's but what a program needs to run, and the home.
std::wstring own_environment_block() {
  std::wstring block;
  for (const char* name : {"SystemRoot", "PATH", "VANT_HOME"}) {
    if (const auto value = platform::env_raw(name))
      block += platform::win32::wide(std::string(name) + "=" + *value) + L'\0';
  }
  block += L"VANT_WORKER=own-env";
  block += L'\0';
  block += L'\0';
  return block;
}

// Starts `vant daemon worker [extra...]` with this process's standard output
// and error and nothing else inherited (where the system honours a handle
// list), asking to break away from the job; started anyway if the job
// refuses. `own_environment`: with own_environment_block(), not this
// process's environment.
Outcome<void> start_worker_process(const std::vector<std::string>& extra, bool own_environment) {
  const auto own = platform::current_executable();
  if (!own)
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot start the session worker", own.error()));
  std::vector<std::string> words{*own, "daemon", "worker"};
  words.insert(words.end(), extra.begin(), extra.end());
  std::wstring environment = own_environment ? own_environment_block() : std::wstring();
  void* const block = own_environment ? environment.data() : nullptr;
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
  const DWORD base =
      DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT | (list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  PROCESS_INFORMATION info{};
  BOOL started =
      ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, base | CREATE_BREAKAWAY_FROM_JOB,
                       block, nullptr, &startup.StartupInfo, &info);
  // A job that does not allow breaking away refuses the flag.
  if (!started)
    started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, base, block, nullptr,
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

void start_session_worker(WorkerEnvironment environment) noexcept {
  // Through a go-between that exits at once: the worker's parent is then a
  // process that no longer exists, so no tree of the brain contains it.
  std::vector<std::string> extra{"--detach"};
  if (environment == WorkerEnvironment::own) extra.push_back("--stubborn");
  if (auto started = start_worker_process(extra, false); !started) report(started.error());
}

int worker_main(std::span<const std::string> args) {
  if (!args.empty() && args[0] == "--detach") {
    const bool own = args.size() == 2 && args[1] == "--stubborn";
    if (args.size() > 2 || (args.size() == 2 && !own))
      return report(Failure{EXIT_USAGE, "worker: unknown option " + args.back()});
    const std::vector<std::string> extra =
        own ? std::vector<std::string>{"--stubborn"} : std::vector<std::string>{};
    if (auto started = start_worker_process(extra, own); !started) return report(started.error());
    return EXIT_OK;
  }
  // --stubborn: no polite request reaches a console-less process here anyway.
  if (!args.empty() && !(args.size() == 1 && args[0] == "--stubborn"))
    return report(Failure{EXIT_USAGE, "worker: unknown option " + args[0]});
  std::this_thread::sleep_for(WORKER_LIFETIME);
  return EXIT_OK;
}

}  // namespace vant
