// The OS steps under the portable home code (home_dir.cpp), implemented once
// per backend (posix/home_dir.cpp, win32/home_dir.cpp). A step that fails
// names the step and the OS error code; the portable code words the message,
// so every OS reports a failure with the same text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "vant/home_dir.hpp"
#include "vant/vant_error.hpp"

namespace vant {

enum class HomeStep : std::uint8_t {
  access,         // looking up VANT_HOME
  create,         // creating it
  not_directory,  // VANT_HOME names something else than a directory
  open,           // opening it
  not_writable,   // the user may not create files in it
  inspect,        // reading the opened directory's identity
  not_a_home,     // a handed-down handle that is no directory
  open_lock,      // opening daemon.lock
  lock,           // locking it, for another reason than another holder
  create_file,    // creating a file of the home
  write_file,     // writing it
};

struct HomeFault {
  HomeStep step;
  int code = 0;  // the OS error code; 0 where the step has none
};

template <class T>
using HomeStepResult = std::expected<T, HomeFault>;

// VANT_HOME: a usage failure when it is unset or empty.
Outcome<std::string> home_variable();
// The failure of an opening step (access to not_a_home) of the home at `path`.
Failure open_failure(const std::string& path, HomeFault fault);

// Whether anything is found at `path`; an error other than "not there" is
// the access step's.
HomeStepResult<bool> home_exists(const std::string& path);
// Creates the home directory, private to its user; one that appeared
// meanwhile is fine.
HomeStepResult<void> create_home(const std::string& path);
// Opens the directory at `path`; `created` when create_home made it just now.
HomeStepResult<Home::StatePtr> open_home_dir(const std::string& path, bool created);

enum class LockAttempt : std::uint8_t {
  taken,     // the home's state holds the lock now
  held,      // another process holds it
  replaced,  // the locked file was removed meanwhile by a stopping broker: try again
};
// One attempt to lock daemon.lock (created if missing) without waiting.
HomeStepResult<LockAttempt> try_lock(Home& home);
// Replaces the content of the lock file taken by try_lock; errors ignored.
void write_lock_file(const Home& home, std::string_view text) noexcept;

// Creates the file `name` in the home (it must not exist) with `content`;
// the file is removed again when the write fails.
HomeStepResult<void> write_new_file(const Home& home, const std::string& name, std::string_view content);
// Renames `from` to `to` in the home, replacing `to`; returns the OS code
// on failure (`from` is left as it is).
std::expected<void, int> rename_over(const Home& home, const std::string& from, const std::string& to);
// Exchanges the names `from` and `to` in one step: true when done, false
// when the OS cannot (no such operation, or nothing named `to` yet); the OS
// code for any other failure.
std::expected<bool, int> exchange_names(const Home& home, const std::string& from, const std::string& to);

}  // namespace vant
