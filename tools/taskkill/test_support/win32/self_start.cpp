/*
 * Starts another copy of the running executable on Windows. start_copy joins its own path and the
 * arguments, widened from UTF-8, into the single command line that CreateProcessW takes, and
 * passes on this process's standard handles.
 */
#include <windows.h>

#include "tools/taskkill/test_support/self_start.hpp"

namespace tree_helper {
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  // This first call only measures; the second fills the string.
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// One argument quoted so that the C runtime's parser gives it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3, the last of them escaping the quote.
    // Before other characters the run is kept as it is.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // Doubled, or the last backslash would escape the closing quote.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::uint32_t own_process_id() { return ::GetCurrentProcessId(); }

bool start_copy(const std::vector<std::string>& args) {
  std::wstring path(MAX_PATH, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path that does not fit is cut and the buffer size returned, hence the >= test.
  if (length == 0 || length >= path.size()) return false;
  path.resize(length);
  std::wstring line;
  append_quoted(line, path);
  for (const auto& arg : args) {
    line += L' ';
    append_quoted(line, widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The handles below are used only with this flag, and the child needs TRUE for handle
  // inheritance in CreateProcessW to reach them.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
    return false;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return true;
}

}  // namespace tree_helper
