#include "vant/win32/spawn_self.hpp"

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

}  // namespace

Outcome<SpawnedSelf> spawn_self(const std::vector<std::string>& args, const std::string& what) {
  const std::wstring program = own_program();
  std::wstring line;
  append_quoted(line, program);
  for (const auto& arg : args) {
    line += L' ';
    append_quoted(line, to_wide(arg));
  }
  const OwnedHandle null = open_null();
  const OwnedHandle error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null.get();
  startup.hStdOutput = null.get();
  startup.hStdError = error.valid() ? error.get() : null.get();
  PROCESS_INFORMATION info{};
  // Suspended, so a brain is in the broker's job before its first
  // instruction runs. No console: console events are the broker's alone.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot start " + what, static_cast<int>(::GetLastError())));
  }
  return SpawnedSelf{OwnedHandle(info.hProcess), OwnedHandle(info.hThread), info.dwProcessId};
}

}  // namespace vant
