// The daemon's home (VANT_HOME): validation and creation, the exclusive
// broker lock, atomic file publication, and the check that tells an abandoned
// daemon its home has been removed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "vant/owned_fd.hpp"
#include "vant/vant_error.hpp"

namespace vant {

inline constexpr std::string_view BREADCRUMB_NAME = "brain.ready";
inline constexpr std::string_view LOCK_NAME = "daemon.lock";

// An opened home directory. Every file of the daemon is reached relative to
// `dir`, so home paths of any length work.
class Home {
 public:
  // run: a missing home is created (mode 0700; its parent must exist).
  static Outcome<Home> open_or_create();
  // status: a missing home means no daemon, reported as nothing.
  static Outcome<std::optional<Home>> open_existing();
  // brain: an already opened directory handed down by the broker.
  static Outcome<Home> adopt(OwnedFd dir);

  int dir() const noexcept { return dir_.get(); }
  const std::string& path() const noexcept { return path_; }
  // True once the directory was removed, or its path now names another
  // directory (or nothing).
  bool gone() const noexcept;

 private:
  Home(std::string path, OwnedFd dir, dev_t device, ino_t inode)
      : path_(std::move(path)), dir_(std::move(dir)), device_(device), inode_(inode) {}
  std::string path_;
  OwnedFd dir_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Takes the exclusive lock of the home (daemon.lock, flock). Held as long as
// the returned descriptor (or a forked copy) stays open. Another holder is a
// runtime failure.
Outcome<OwnedFd> lock_home(const Home& home);

// The name of the temporary file that the process `owner` writes before it
// publishes `final_name`.
std::string temp_file_name(std::string_view final_name, pid_t owner);

// Writes `content` to a new temporary file in the directory (this process's
// temp_file_name) and returns its name; publish_file then renames it into
// place, so readers never see a partly written file.
Outcome<std::string> write_temp_file(int dir, std::string_view final_name, std::string_view content);
Outcome<void> publish_file(int dir, const std::string& temp_name, std::string_view final_name);
// Like publish_file, for a hot path: the temporary file and the published
// one trade places in one atomic step, so the file being replaced is not
// freed on the way (on ext4 that costs ten times the exchange); the caller
// removes it, now under the temporary name, when time allows. Falls back to
// a plain rename where there is nothing to exchange with.
Outcome<void> swap_in_file(int dir, const std::string& temp_name, std::string_view final_name);

// Removes a file of the directory if it is there.
void remove_file(int dir, std::string_view name) noexcept;

// The breadcrumb text: {"pid": N, "generation": G}.
std::string breadcrumb_json(pid_t pid, unsigned generation);

}  // namespace vant
