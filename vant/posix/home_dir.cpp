/*
 * Opens the home directory once and reaches the files in it through that descriptor, so they stay
 * reachable even if the path is renamed. open_home_dir and Home::adopt both end in adopt_dir,
 * which records the device and inode that gone() later compares with the path. try_lock leaves its
 * descriptor in the shared state, where write_lock_file picks it up. Most failures travel as a
 * HomeFault naming the step, with errno where there is one.
 */
#include "vant/home_dir.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/env.hpp"
#include "vant/home_backend.hpp"
#include "vant/posix/home_state.hpp"

namespace vant {
namespace {

HomeStepResult<Home::StatePtr> adopt_dir(UniqueFd dir) {
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0) return std::unexpected(HomeFault{HomeStep::inspect, errno});
  if (!S_ISDIR(info.st_mode)) return std::unexpected(HomeFault{HomeStep::not_a_home});
  return Home::StatePtr(new Home::State{std::move(dir), {}, info.st_dev, info.st_ino});
}

}  // namespace

void Home::DropState::operator()(State* state) const noexcept { delete state; }

// Only ENOENT means absent. Any other error, such as a parent that may not be searched, leaves the
// question open and is returned as a fault.
HomeStepResult<bool> home_exists(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(HomeFault{HomeStep::access, errno});
}

HomeStepResult<void> create_home(const std::string& path) {
  // EEXIST counts as success, so two processes may create the home at once; whether the path is a
  // directory shows in open_home_dir.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(HomeFault{HomeStep::create, errno});
  return {};
}

HomeStepResult<Home::StatePtr> open_home_dir(const std::string& path, bool created) {
  UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    const int error = errno;
    if (error == ENOTDIR) return std::unexpected(HomeFault{HomeStep::not_directory});
    return std::unexpected(HomeFault{HomeStep::open, error});
  }
  // The umask may have taken bits away; a fresh home is private to its user.
  if (created) ::fchmod(dir.get(), 0700);
  // Creating and reaching names inside needs write and search permission. AT_EACCESS tests them
  // for the effective ids, which openat goes by, not the real ones.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return std::unexpected(HomeFault{HomeStep::not_writable, errno});
  return adopt_dir(std::move(dir));
}

// The number is an already open descriptor of the home. Without VANT_HOME the path stays empty,
// and gone() then skips its comparison by name.
Outcome<Home> Home::adopt(std::uint64_t handed_down) {
  std::string path = platform::env_raw("VANT_HOME").value_or("");
  auto state = adopt_dir(UniqueFd(static_cast<int>(handed_down)));
  if (!state) return std::unexpected(open_failure(path, state.error()));
  return Home(std::move(path), std::move(*state));
}

bool Home::gone() const noexcept {
  struct stat opened {};
  // A removed directory stays open here with a link count of 0. One that was renamed keeps its
  // links, so the path is compared as well: a new directory at the old path has another inode and
  // also counts as gone.
  if (::fstat(state_->dir.get(), &opened) != 0 || opened.st_nlink == 0) return true;
  if (path_.empty()) return false;
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0) return true;
  return named.st_dev != state_->device || named.st_ino != state_->inode;
}

HomeStepResult<LockAttempt> try_lock(Home& home) {
  const std::string lock_name(LOCK_NAME);
  UniqueFd lock(::openat(home_fd(home), lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return std::unexpected(HomeFault{HomeStep::open_lock, errno});
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return LockAttempt::held;
    return std::unexpected(HomeFault{HomeStep::lock, errno});
  }
  // A broker that stops removes the lock file while holding the lock; if
  // that happened between our open and our flock we hold a lock on a file
  // nobody else will ever open.
  struct stat held {};
  struct stat named {};
  if (::fstat(lock.get(), &held) != 0 ||
      ::fstatat(home_fd(home), lock_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    return LockAttempt::replaced;
  }
  // The flock lasts only while its open file is kept, so the descriptor moves into the state; on
  // the other results it ends with this function.
  home.state().lock = std::move(lock);
  return LockAttempt::taken;
}

void write_lock_file(const Home& home, std::string_view text) noexcept {
  const int lock = home.state().lock.get();
  // Without the truncation, "12" written over "3456" would read "1256". Failures are ignored
  // because the lock rests on flock, not on this text.
  if (::ftruncate(lock, 0) == 0) {
    [[maybe_unused]] auto written = ::pwrite(lock, text.data(), text.size(), 0);
  }
}

HomeStepResult<void> write_new_file(const Home& home, const std::string& name, std::string_view content) {
  const int dir = home_fd(home);
  // O_EXCL makes an existing name fail with EEXIST instead of overwriting it.
  UniqueFd file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return std::unexpected(HomeFault{HomeStep::create_file, errno});
  while (!content.empty()) {
    const auto written = ::write(file.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so EIO stands in; the partial file is removed before
      // returning.
      const int error = written < 0 ? errno : EIO;
      ::unlinkat(dir, name.c_str(), 0);
      return std::unexpected(HomeFault{HomeStep::write_file, error});
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, int> rename_over(const Home& home, const std::string& from, const std::string& to) {
  if (::renameat(home_fd(home), from.c_str(), home_fd(home), to.c_str()) != 0) return std::unexpected(errno);
  return {};
}

// Linux exchanges two names in one step (renameat2); the file being
// replaced then keeps a name, the temporary one, instead of being freed.
std::expected<bool, int> exchange_names(const Home& home, const std::string& from, const std::string& to) {
  if (::renameat2(home_fd(home), from.c_str(), home_fd(home), to.c_str(), RENAME_EXCHANGE) == 0) return true;
  // ENOENT: nothing published yet; EINVAL: a file system without exchange.
  if (errno == ENOENT || errno == EINVAL) return false;
  return std::unexpected(errno);
}

void remove_file(const Home& home, std::string_view name) noexcept {
  ::unlinkat(home_fd(home), std::string(name).c_str(), 0);
}

}  // namespace vant
