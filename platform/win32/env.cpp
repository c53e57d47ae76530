// The Win32 side of the environment: the process's UTF-16 variables, the
// command line split by the OS rule, and the user's profile directory.
#include "platform/env.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"
#include <shellapi.h>
#include <userenv.h>

namespace platform {

std::optional<std::string> env_raw(const std::string& name) {
  const std::wstring wide_name = win32::wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    // On success the length leaves out the terminating NUL, so a value that fits is always shorter
    // than the buffer.
    const DWORD length =
        ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Zero means an empty value or a failure; clearing the last error before the call keeps a
    // stale code from being taken for a missing variable.
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: the length asked for counts the terminating NUL.
    if (length >= value.size()) {
      // A value of 300 units returns 301 here and 300 on the next pass. It is a loop because the
      // variable may grow between two calls.
      value.resize(length);
      continue;
    }
    value.resize(length);
    return win32::narrow(value);
  }
}

void set_env(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(win32::wide(name).c_str(), win32::wide(value).c_str());
}

// A null value removes the variable, while set_env with an empty value leaves it defined.
void unset_env(const std::string& name) { ::SetEnvironmentVariableW(win32::wide(name).c_str(), nullptr); }

std::vector<std::string> process_arguments() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win32::narrow(arguments[i]));
  ::LocalFree(arguments);
  return out;
}

std::optional<std::string> home_dir() {
  if (auto profile = env_raw("USERPROFILE"); profile && !profile->empty()) return profile;
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return std::nullopt;
  const win32::UniqueHandle token(raw_token);
  // The first call has no buffer and is expected to fail; it only stores the size needed,
  // terminating NUL included.
  DWORD size = 0;
  ::GetUserProfileDirectoryW(token.get(), nullptr, &size);
  if (size == 0) return std::nullopt;
  std::wstring path(size, L'\0');
  if (!::GetUserProfileDirectoryW(token.get(), path.data(), &size)) return std::nullopt;
  // Drops the terminating NUL, which the size counted.
  path.resize(path.find(L'\0'));
  if (path.empty()) return std::nullopt;
  return win32::narrow(path);
}

}  // namespace platform
