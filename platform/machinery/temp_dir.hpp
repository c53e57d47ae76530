// Temporary directories: a new `.tmpXXXXXX` directory (six characters from
// A-Z, a-z, 0-9) in the system temporary directory (POSIX: TMPDIR honoured;
// Windows: GetTempPathW, TMP first), removed with its contents when its
// owner goes away.
#pragma once

#include <optional>
#include <string>

#include "platform/error.hpp"

namespace platform {

class TempDir {
 public:
  static Result<TempDir> create();

  TempDir(TempDir&&) noexcept;
  TempDir& operator=(TempDir&&) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();  // remove(), errors ignored

  const std::string& path() const noexcept { return path_; }
  // Removes the directory and everything in it; errors ignored. Idempotent.
  void remove() noexcept;

 private:
  explicit TempDir(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The system temporary directory (POSIX: TMPDIR, else /tmp; Windows: the
// folder GetTempPathW names, without its final backslash; when that is
// longer than MAX_PATH, which the daemons' own paths could not take, the
// Windows folder's Temp instead).
std::string temp_directory();

// When temp_directory() is not the folder the user asked for (Windows: TMP
// or TEMP longer than MAX_PATH), a line that says which folder is used
// instead and why; otherwise nothing. For the run to show once.
std::optional<std::string> temp_directory_notice();

}  // namespace platform
