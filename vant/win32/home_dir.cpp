#include "vant/home_dir.hpp"

#include <thread>

#include "vant/environment.hpp"
#include "vant/win32/home_state.hpp"
#include "vant/win32/wide.hpp"

namespace vant {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A replacing move fails with "access denied" while a reader holds the
// target open (Windows without POSIX rename semantics, Wine): retried for up
// to this long, then reported.
constexpr auto PUBLISH_RETRY_FOR = std::chrono::milliseconds(2000);
constexpr auto PUBLISH_RETRY_PAUSE = std::chrono::milliseconds(1);
constexpr int LOCK_ATTEMPTS = 8;
// The lock covers one byte far beyond the pid written in the file, so
// readers of the pid are never blocked by it.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

int last_error() { return static_cast<int>(::GetLastError()); }

std::optional<FileIdentity> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

OwnedHandle open_directory(const std::wstring& dir, bool inheritable) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, inheritable ? TRUE : FALSE};
  return OwnedHandle(::CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, &attributes, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

Outcome<std::string> home_variable() {
  auto value = env_value("VANT_HOME");
  if (!value) return std::unexpected(Failure{EXIT_USAGE, "VANT_HOME is not set"});
  if (value->empty()) return std::unexpected(Failure{EXIT_USAGE, "VANT_HOME is empty"});
  return std::move(*value);
}

Outcome<Home> home_at(std::string path, std::wstring dir, HANDLE opened) {
  const auto identity = identity_of(opened);
  if (!identity) return std::unexpected(os_failure(EXIT_USAGE, "cannot inspect the home", last_error()));
  return Home(std::move(path), std::make_unique<Home::State>(std::move(dir), *identity));
}

Outcome<std::optional<Home>> open_home(bool create) {
  auto path = home_variable();
  if (!path) return std::unexpected(path.error());
  const std::wstring dir = long_path(to_wide(*path));
  if (dir.empty())
    return std::unexpected(os_failure(EXIT_USAGE, "cannot access VANT_HOME " + *path, last_error()));

  DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const int error = last_error();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      return std::unexpected(os_failure(EXIT_USAGE, "cannot access VANT_HOME " + *path, error));
    if (!create) return std::optional<Home>{};
    if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return std::unexpected(os_failure(EXIT_USAGE, "cannot create VANT_HOME " + *path, last_error()));
    attributes = ::GetFileAttributesW(dir.c_str());
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(Failure{EXIT_USAGE, "VANT_HOME is not a directory: " + *path});
  const OwnedHandle opened = open_directory(dir, false);
  if (!opened.valid())
    return std::unexpected(os_failure(EXIT_USAGE, "cannot open VANT_HOME " + *path, last_error()));
  auto home = home_at(std::move(*path), dir, opened.get());
  if (!home) return std::unexpected(home.error());
  return std::optional<Home>(std::move(*home));
}

}  // namespace

Outcome<Home> Home::open_or_create() {
  auto home = open_home(true);
  if (!home) return std::unexpected(home.error());
  return std::move(**home);
}

Outcome<std::optional<Home>> Home::open_existing() { return open_home(false); }

// The broker hands down an inheritable handle of the home directory (its
// identity) and VANT_HOME in the environment (its path).
Outcome<Home> Home::adopt(std::uint64_t handed_down) {
  const OwnedHandle opened(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handed_down)));
  auto path = home_variable();
  if (!path) return std::unexpected(path.error());
  std::wstring dir = long_path(to_wide(*path));
  return home_at(std::move(*path), std::move(dir), opened.get());
}

Home::Home(std::string path, std::unique_ptr<State> state) noexcept
    : path_(std::move(path)), state_(std::move(state)) {}
Home::Home(Home&&) noexcept = default;
Home& Home::operator=(Home&&) noexcept = default;
Home::~Home() = default;

bool Home::gone() const noexcept {
  {
    const OwnedHandle opened = open_directory(state_->dir, false);
    if (!opened.valid()) return true;
    const auto identity = identity_of(opened.get());
    if (!identity || !(*identity == state_->identity)) return true;
  }
  // A directory whose removal Windows defers (a handle to it is still open
  // somewhere: Wine keeps one for as long as a process that inherited the
  // home's handle lives) still opens by its path, as before. The lock file,
  // which the broker creates before anything else and removes last, then
  // tells: a home without it has been emptied by a removal.
  return !home_file_exists(*this, LOCK_NAME);
}

std::wstring home_file(const Home& home, std::string_view name) {
  return home.state().dir + L"\\" + to_wide(name);
}

bool home_file_exists(const Home& home, std::string_view name) {
  if (::GetFileAttributesW(home_file(home, name).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

OwnedHandle open_home_dir(const Home& home, bool inheritable) {
  return open_directory(home.state().dir, inheritable);
}

Outcome<OwnedHandle> lock_home(const Home& home) {
  const std::string lock_name(LOCK_NAME);
  const std::wstring file = home_file(home, lock_name);
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
    OwnedHandle lock(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lock.valid()) {
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot open " + home.path() + "/" + lock_name, last_error()));
    }
    OVERLAPPED range{};
    range.OffsetHigh = LOCK_OFFSET_HIGH;
    if (!::LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
      const int error = last_error();
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return std::unexpected(
            Failure{EXIT_FAILURE_RUNTIME, "another daemon is already running for VANT_HOME " + home.path() +
                                              " (" + lock_name + " is locked)"});
      }
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot lock " + home.path() + "/" + lock_name, error));
    }
    // A broker that stops removes the lock file while holding the lock; if
    // that happened between our open and our lock, start over on the
    // current file.
    const OwnedHandle named(
        ::CreateFileW(file.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const auto held = identity_of(lock.get());
    const auto current = named.valid() ? identity_of(named.get()) : std::nullopt;
    if (held && current && *held == *current) {
      const std::string pid = std::to_string(current_pid()) + "\n";
      DWORD written = 0;
      ::SetEndOfFile(lock.get());
      ::WriteFile(lock.get(), pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
      return lock;
    }
  }
  return std::unexpected(Failure{EXIT_FAILURE_RUNTIME, "cannot lock " + home.path() + "/" + lock_name +
                                                           ": the lock file keeps being replaced"});
}

Outcome<std::string> write_temp_file(const Home& home, std::string_view final_name,
                                     std::string_view content) {
  const std::string temp_name = temp_file_name(final_name, current_pid());
  const std::wstring temp = home_file(home, temp_name);
  ::DeleteFileW(temp.c_str());
  OwnedHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot create " + temp_name, last_error()));
  DWORD written = 0;
  if (!::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
      written != content.size()) {
    const int error = last_error();
    file.reset();
    ::DeleteFileW(temp.c_str());
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot write " + temp_name, error));
  }
  return temp_name;
}

Outcome<void> publish_file(const Home& home, const std::string& temp_name, std::string_view final_name) {
  const std::wstring temp = home_file(home, temp_name);
  const std::wstring target = home_file(home, final_name);
  const auto give_up = std::chrono::steady_clock::now() + PUBLISH_RETRY_FOR;
  while (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const int error = last_error();
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!busy || std::chrono::steady_clock::now() >= give_up) {
      ::DeleteFileW(temp.c_str());
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot publish " + std::string(final_name), error));
    }
    std::this_thread::sleep_for(PUBLISH_RETRY_PAUSE);
  }
  return {};
}

// No exchange of two names on Windows: the replacing move is the atomic step,
// and it leaves nothing behind for the caller to remove.
Outcome<void> swap_in_file(const Home& home, const std::string& temp_name, std::string_view final_name) {
  return publish_file(home, temp_name, final_name);
}

void remove_file(const Home& home, std::string_view name) noexcept {
  ::DeleteFileW(home_file(home, name).c_str());
}

}  // namespace vant
