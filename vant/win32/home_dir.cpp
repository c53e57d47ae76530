#include "vant/home_dir.hpp"

#include <thread>

#include "platform/win32/wide.hpp"
#include "vant/home_backend.hpp"
#include "vant/win32/home_state.hpp"

namespace vant {
namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A replacing move fails with "access denied" while a reader holds the
// target open (Windows without POSIX rename semantics, Wine): retried for up
// to this long, then reported.
constexpr auto PUBLISH_RETRY_FOR = std::chrono::milliseconds(2000);
constexpr auto PUBLISH_RETRY_PAUSE = std::chrono::milliseconds(1);
// The lock covers one byte far beyond the pid written in the file, so
// readers of the pid are never blocked by it.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

int last_error() { return static_cast<int>(::GetLastError()); }

std::optional<FileIdentity> identity_of(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

UniqueFileHandle open_directory(const std::wstring& dir, bool inheritable) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, inheritable ? TRUE : FALSE};
  return UniqueFileHandle(::CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, &attributes,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

HomeStepResult<Home::StatePtr> home_at(std::wstring dir, HANDLE opened) {
  const auto identity = identity_of(opened);
  if (!identity) return std::unexpected(HomeFault{HomeStep::inspect, last_error()});
  return Home::StatePtr(new Home::State{std::move(dir), *identity, {}});
}

// The absolute \\?\ form of `path` (relative paths are resolved against the
// working directory), which lifts the MAX_PATH limit; empty when it cannot
// be resolved (GetLastError tells).
std::wstring long_path(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\")) return path;
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  for (auto& c : full) {
    if (c == L'/') c = L'\\';
  }
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring home_path(const std::string& path) { return long_path(platform::win32::wide(path)); }

bool missing(int error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

void Home::DropState::operator()(State* state) const noexcept { delete state; }

HomeStepResult<bool> home_exists(const std::string& path) {
  const std::wstring dir = home_path(path);
  if (dir.empty() || ::GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const int error = last_error();
    if (!dir.empty() && missing(error)) return false;
    return std::unexpected(HomeFault{HomeStep::access, error});
  }
  return true;
}

HomeStepResult<void> create_home(const std::string& path) {
  if (!::CreateDirectoryW(home_path(path).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
    return std::unexpected(HomeFault{HomeStep::create, last_error()});
  return {};
}

HomeStepResult<Home::StatePtr> open_home_dir(const std::string& path, bool) {
  std::wstring dir = home_path(path);
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return std::unexpected(HomeFault{HomeStep::not_directory});
  const UniqueFileHandle opened = open_directory(dir, false);
  if (!opened.valid()) return std::unexpected(HomeFault{HomeStep::open, last_error()});
  return home_at(std::move(dir), opened.get());
}

// The broker hands down an inheritable handle of the home directory (its
// identity) and VANT_HOME in the environment (its path).
Outcome<Home> Home::adopt(std::uint64_t handed_down) {
  const UniqueFileHandle opened(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handed_down)));
  auto path = home_variable();
  if (!path) return std::unexpected(path.error());
  auto state = home_at(home_path(*path), opened.get());
  if (!state) return std::unexpected(open_failure(*path, state.error()));
  return Home(std::move(*path), std::move(*state));
}

bool Home::gone() const noexcept {
  {
    const UniqueFileHandle opened = open_directory(state_->dir, false);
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
  return home.state().dir + L"\\" + platform::win32::wide(name);
}

bool home_file_exists(const Home& home, std::string_view name) {
  if (::GetFileAttributesW(home_file(home, name).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  return !missing(last_error());
}

UniqueFileHandle open_home_dir(const Home& home, bool inheritable) {
  return open_directory(home.state().dir, inheritable);
}

HomeStepResult<LockAttempt> try_lock(Home& home) {
  const std::wstring file = home_file(home, LOCK_NAME);
  UniqueFileHandle lock(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!lock.valid()) return std::unexpected(HomeFault{HomeStep::open_lock, last_error()});
  OVERLAPPED range{};
  range.OffsetHigh = LOCK_OFFSET_HIGH;
  if (!::LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
    const int error = last_error();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockAttempt::held;
    return std::unexpected(HomeFault{HomeStep::lock, error});
  }
  // A broker that stops removes the lock file while holding the lock; if
  // that happened between our open and our lock, the lock is worth nothing.
  const UniqueFileHandle named(
      ::CreateFileW(file.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const auto held = identity_of(lock.get());
  const auto current = named.valid() ? identity_of(named.get()) : std::nullopt;
  if (!held || !current || !(*held == *current)) return LockAttempt::replaced;
  home.state().lock = std::move(lock);
  return LockAttempt::taken;
}

void write_lock_file(const Home& home, std::string_view text) noexcept {
  const HANDLE lock = home.state().lock.get();
  DWORD written = 0;
  ::SetEndOfFile(lock);
  ::WriteFile(lock, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

HomeStepResult<void> write_new_file(const Home& home, const std::string& name, std::string_view content) {
  const std::wstring path = home_file(home, name);
  UniqueFileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(HomeFault{HomeStep::create_file, last_error()});
  DWORD written = 0;
  if (!::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
      written != content.size()) {
    const int error = last_error();
    file.reset();
    ::DeleteFileW(path.c_str());
    return std::unexpected(HomeFault{HomeStep::write_file, error});
  }
  return {};
}

std::expected<void, int> rename_over(const Home& home, const std::string& from, const std::string& to) {
  const std::wstring source = home_file(home, from);
  const std::wstring target = home_file(home, to);
  const auto give_up = std::chrono::steady_clock::now() + PUBLISH_RETRY_FOR;
  while (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const int error = last_error();
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    if (!busy || std::chrono::steady_clock::now() >= give_up) return std::unexpected(error);
    std::this_thread::sleep_for(PUBLISH_RETRY_PAUSE);
  }
  return {};
}

// No exchange of two names on Windows: the replacing move is the atomic step,
// and it leaves nothing behind for the caller to remove.
std::expected<bool, int> exchange_names(const Home&, const std::string&, const std::string&) { return false; }

void remove_file(const Home& home, std::string_view name) noexcept {
  ::DeleteFileW(home_file(home, name).c_str());
}

}  // namespace vant
