#include "vant/win32/spawn_self.hpp"

#include <memory>

#include "vant/win32/wide.hpp"

namespace vant {
namespace {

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

// The attribute list that makes a new process a member of `job` (none
// without a job). Owns the list and the job handle value it points to.
class JobAttribute {
 public:
  explicit JobAttribute(HANDLE job) : job_(job) {}
  JobAttribute(const JobAttribute&) = delete;
  JobAttribute& operator=(const JobAttribute&) = delete;
  ~JobAttribute() {
    if (initialised_) ::DeleteProcThreadAttributeList(list());
  }

  bool initialise() {
    if (job_ == nullptr) return true;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!::InitializeProcThreadAttributeList(list(), 1, 0, &size)) return false;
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

Outcome<SpawnedSelf> spawn_self(const std::vector<std::string>& args, const std::string& what, HANDLE job) {
  const std::wstring program = own_program();
  std::wstring line;
  append_quoted(line, program);
  for (const auto& arg : args) {
    line += L' ';
    append_quoted(line, to_wide(arg));
  }
  const OwnedHandle null = open_null();
  const OwnedHandle error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null.get();
  startup.StartupInfo.hStdOutput = null.get();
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
  return SpawnedSelf{OwnedHandle(info.hProcess), OwnedHandle(info.hThread), info.dwProcessId};
}

}  // namespace vant
