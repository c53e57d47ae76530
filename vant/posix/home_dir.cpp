#include "vant/home_dir.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vant/environment.hpp"
#include "vant/posix/home_state.hpp"

namespace vant {
namespace {

// A lock file replaced between our open and our flock (its owner removed it
// on exit) is retried; more attempts than this means something is wrong.
constexpr int LOCK_ATTEMPTS = 8;

Outcome<std::string> home_variable() {
  auto value = env_value("VANT_HOME");
  if (!value) return std::unexpected(Failure{EXIT_USAGE, "VANT_HOME is not set"});
  if (value->empty()) return std::unexpected(Failure{EXIT_USAGE, "VANT_HOME is empty"});
  return std::move(*value);
}

Outcome<Home> adopt_dir(OwnedFd dir, std::string path) {
  struct stat info {};
  if (::fstat(dir.get(), &info) != 0)
    return std::unexpected(os_failure(EXIT_USAGE, "cannot inspect the home", errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(Failure{EXIT_USAGE, "the home is not a directory"});
  return Home(std::move(path), std::make_unique<Home::State>(std::move(dir), info.st_dev, info.st_ino));
}

Outcome<std::optional<Home>> open_home(bool create) {
  auto path = home_variable();
  if (!path) return std::unexpected(path.error());

  bool created = false;
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) {
    const int error = errno;
    if (error != ENOENT)
      return std::unexpected(os_failure(EXIT_USAGE, "cannot access VANT_HOME " + *path, error));
    if (!create) return std::optional<Home>{};
    if (::mkdir(path->c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(os_failure(EXIT_USAGE, "cannot create VANT_HOME " + *path, errno));
    }
    created = true;
  }

  OwnedFd dir(::open(path->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    const int error = errno;
    if (error == ENOTDIR)
      return std::unexpected(Failure{EXIT_USAGE, "VANT_HOME is not a directory: " + *path});
    return std::unexpected(os_failure(EXIT_USAGE, "cannot open VANT_HOME " + *path, error));
  }
  // The umask may have taken bits away; a fresh home is private to its user.
  if (created) ::fchmod(dir.get(), 0700);
  if (::faccessat(AT_FDCWD, path->c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return std::unexpected(
        Failure{EXIT_USAGE, "VANT_HOME is not writable: " + *path + ": " + os_text(errno)});
  }

  auto home = adopt_dir(std::move(dir), std::move(*path));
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

Outcome<Home> Home::adopt(std::uint64_t handed_down) {
  return adopt_dir(OwnedFd(static_cast<int>(handed_down)), env_value("VANT_HOME").value_or(""));
}

Home::Home(std::string path, std::unique_ptr<State> state) noexcept
    : path_(std::move(path)), state_(std::move(state)) {}
Home::Home(Home&&) noexcept = default;
Home& Home::operator=(Home&&) noexcept = default;
Home::~Home() = default;

bool Home::gone() const noexcept {
  struct stat opened {};
  if (::fstat(state_->dir.get(), &opened) != 0 || opened.st_nlink == 0) return true;
  if (path_.empty()) return false;
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0) return true;
  return named.st_dev != state_->device || named.st_ino != state_->inode;
}

Outcome<OwnedFd> lock_home(const Home& home) {
  const std::string lock_name(LOCK_NAME);
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
    OwnedFd lock(::openat(home_fd(home), lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock.valid()) {
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot open " + home.path() + "/" + lock_name, errno));
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        return std::unexpected(
            Failure{EXIT_FAILURE_RUNTIME, "another daemon is already running for VANT_HOME " + home.path() +
                                              " (" + lock_name + " is locked)"});
      }
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot lock " + home.path() + "/" + lock_name, errno));
    }
    // A broker that stops removes the lock file while holding the lock; if
    // that happened between our open and our flock we hold a lock on a file
    // nobody else will ever open, so start over on the current file.
    struct stat held {};
    struct stat named {};
    if (::fstat(lock.get(), &held) == 0 &&
        ::fstatat(home_fd(home), lock_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(lock.get(), 0) == 0) {
        [[maybe_unused]] auto written = ::pwrite(lock.get(), pid.data(), pid.size(), 0);
      }
      return lock;
    }
  }
  return std::unexpected(Failure{EXIT_FAILURE_RUNTIME, "cannot lock " + home.path() + "/" + lock_name +
                                                           ": the lock file keeps being replaced"});
}

Outcome<std::string> write_temp_file(const Home& home, std::string_view final_name,
                                     std::string_view content) {
  const int dir = home_fd(home);
  const std::string temp_name = temp_file_name(final_name, current_pid());
  ::unlinkat(dir, temp_name.c_str(), 0);
  OwnedFd file(::openat(dir, temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid())
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot create " + temp_name, errno));
  while (!content.empty()) {
    const auto written = ::write(file.get(), content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      ::unlinkat(dir, temp_name.c_str(), 0);
      return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot write " + temp_name, error));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return temp_name;
}

Outcome<void> publish_file(const Home& home, const std::string& temp_name, std::string_view final_name) {
  const int dir = home_fd(home);
  const std::string target(final_name);
  if (::renameat(dir, temp_name.c_str(), dir, target.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir, temp_name.c_str(), 0);
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot publish " + target, error));
  }
  return {};
}

Outcome<void> swap_in_file(const Home& home, const std::string& temp_name, std::string_view final_name) {
  const int dir = home_fd(home);
  const std::string target(final_name);
  if (::renameat2(dir, temp_name.c_str(), dir, target.c_str(), RENAME_EXCHANGE) == 0) return {};
  // ENOENT: nothing published yet; EINVAL: a file system without exchange.
  if (errno != ENOENT && errno != EINVAL) {
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot publish " + target, errno));
  }
  return publish_file(home, temp_name, final_name);
}

void remove_file(const Home& home, std::string_view name) noexcept {
  ::unlinkat(home_fd(home), std::string(name).c_str(), 0);
}

}  // namespace vant
