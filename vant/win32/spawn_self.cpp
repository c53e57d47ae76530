/*
 * Starts another process from this program's own executable, suspended and with its three standard
 * streams chosen explicitly. spawn_self builds the command line from the executable's path and the
 * arguments, gathers inheritable handles for the streams and puts the job, if there is one, into
 * an attribute list, all before the one CreateProcessW call. Those handles and the list are locals
 * that have to live until that call returns; afterwards the child holds its own copies, and the
 * caller gets owning handles to the process and its thread.
 */
#include "vant/win32/spawn_self.hpp"

#include <memory>
#include <string>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/win32/wide.hpp"
#include "platform/windows_command_line.hpp"

namespace vant {
namespace {

UniqueFileHandle open_null() {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  return UniqueFileHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING, 0,
                                        nullptr));
}

// The attribute list that makes a new process a member of `job` (none
// without a job). Owns the list and the job handle value it points to.
class JobAttribute {
 public:
  explicit JobAttribute(HANDLE job) : job_(job) {}
  // Not copyable, because the attribute list keeps a pointer to job_, not the handle's value: the
  // object has to stay at one address for as long as the list is in use.
  JobAttribute(const JobAttribute&) = delete;
  JobAttribute& operator=(const JobAttribute&) = delete;
  ~JobAttribute() {
    if (initialised_) ::DeleteProcThreadAttributeList(list());
  }

  bool initialise() {
    if (job_ == nullptr) return true;
    // The first call is expected to fail; it only reports how many bytes a list with one attribute
    // needs.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return false;
    // Set before the attribute is added, so the destructor also deletes the list when
    // UpdateProcThreadAttribute fails.
    initialised_ = true;
    return ::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_, nullptr,
                                       nullptr) != 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return storage_.empty() ? nullptr : reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  HANDLE job_;
  std::vector<unsigned char> storage_;
  bool initialised_ = false;
};

std::unique_ptr<JobAttribute> job_attribute(HANDLE job) {
  auto attribute = std::make_unique<JobAttribute>(job);
  if (!attribute->initialise()) return nullptr;
  return attribute;
}

}  // namespace

UniqueHandle inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  // INVALID_HANDLE_VALUE has the same value as the current-process pudo-handle, so without this
  // test DuplicateHandle would succeed and yield a handle to this process instead of a stream.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return UniqueHandle(copy);
}

Outcome<SpawnedSelf> spawn_self(const std::vector<std::string>& args, const std::string& what, HANDLE job,
                                bool keep_output) {
  const auto own = platform::current_executable();
  if (!own) return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot start " + what, own.error()));
  std::vector<std::string> words{*own};
  words.insert(words.end(), args.begin(), args.end());
  const std::wstring program = platform::win32::wide(*own);
  // Not const: CreateProcessW may write into the command line buffer it is given.
  std::wstring line = platform::win32::wide(platform::windows_command_line(words));
  const UniqueFileHandle null = open_null();
  const UniqueHandle error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  const UniqueHandle output =
      keep_output ? inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE)) : UniqueHandle{};
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null.get();
  // A stream that this process lacks, or that could not be duplicated, falls back to NUL instead
  // of failing the start.
  startup.StartupInfo.hStdOutput = output.valid() ? output.get() : null.get();
  startup.StartupInfo.hStdError = error.valid() ? error.get() : null.get();
  auto attributes = job_attribute(job);
  if (!attributes) {
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot start " + what, static_cast<int>(::GetLastError())));
  }
  startup.lpAttributeList = attributes->list();
  PROCESS_INFORMATION info{};
  // Suspended, so the caller decides when it runs. No console at all:
  // console events are the broker's alone, and a console costs a process of
  // its own (CREATE_NO_WINDOW gives each child a hidden console, which Wine
  // serves with one more conhost.exe per brain).
  const DWORD flags = CREATE_SUSPENDED | DETACHED_PROCESS | (job ? EXTENDED_STARTUPINFO_PRESENT : 0);
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot start " + what, static_cast<int>(::GetLastError())));
  }
  return SpawnedSelf{UniqueHandle(info.hProcess), UniqueHandle(info.hThread), info.dwProcessId};
}

}  // namespace vant
