// The daemon's home (VANT_HOME): validation and creation, atomic file
// publication, and the check that tells an abandoned daemon its home has
// been removed. How the home is held open is the OS backend's (Home::State).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vant/process_id.hpp"
#include "vant/vant_error.hpp"

namespace vant {

inline constexpr std::string_view BREADCRUMB_NAME = "brain.ready";
inline constexpr std::string_view LOCK_NAME = "daemon.lock";

// How often every daemon process (broker, brain, stand-in) checks that its
// home still exists, so that an abandoned daemon cannot linger.
inline constexpr auto HOME_CHECK = std::chrono::milliseconds(250);

// An opened home directory. Every file of the daemon is reached through it,
// so home paths of any length work.
class Home {
 public:
  struct State;  // backend-defined
  // Frees a State; defined by the backend, where State is complete.
  struct DropState {
    void operator()(State* state) const noexcept;
  };
  using StatePtr = std::unique_ptr<State, DropState>;

  // run: a missing home is created (private to its user; its parent must
  // exist).
  static Outcome<Home> open_or_create();
  // status: a missing home means no daemon, reported as nothing.
  static Outcome<std::optional<Home>> open_existing();
  // brain: the directory handed down by the broker under the number it
  // passed on the brain's command line.
  static Outcome<Home> adopt(std::uint64_t handed_down);

  Home(std::string path, StatePtr state) noexcept : path_(std::move(path)), state_(std::move(state)) {}

  // VANT_HOME as given (UTF-8); empty for a brain started without it.
  const std::string& path() const noexcept { return path_; }
  // True once the directory was removed, or its path now names another
  // directory (or nothing).
  bool gone() const noexcept;
  const State& state() const noexcept { return *state_; }
  State& state() noexcept { return *state_; }

 private:
  std::string path_;
  StatePtr state_;
};

// Takes the exclusive lock of the home (daemon.lock) and writes this
// process's pid into it. Held as long as `home` lives (POSIX: or a forked
// copy of its descriptor stays open). Another holder is a runtime failure.
Outcome<void> lock_home(Home& home);

// The name of the temporary file that the process `owner` writes before it
// publishes `final_name`.
std::string temp_file_name(std::string_view final_name, Pid owner);

// Writes `content` to a new temporary file in the home (this process's
// temp_file_name) and returns its name; publish_file then moves it into
// place in one atomic step, so readers never see a missing or partly
// written file.
Outcome<std::string> write_temp_file(const Home& home, std::string_view final_name, std::string_view content);
Outcome<void> publish_file(const Home& home, const std::string& temp_name, std::string_view final_name);
// Like publish_file, for a hot path. Where the OS can exchange two names in
// one step (Linux), the temporary file and the published one trade places,
// so the file being replaced is not freed on the way (on ext4 that costs ten
// times the exchange); the caller removes it, now under the temporary name,
// when time allows. Elsewhere a plain replacing move.
Outcome<void> swap_in_file(const Home& home, const std::string& temp_name, std::string_view final_name);

// Removes a file of the home if it is there.
void remove_file(const Home& home, std::string_view name) noexcept;

// The breadcrumb text: {"pid": N, "generation": G}.
std::string breadcrumb_json(Pid pid, unsigned generation);

}  // namespace vant
