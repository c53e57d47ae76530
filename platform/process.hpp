// Child processes: start with an argument list, environment overrides, chosen
// standard streams and creation flags; query, terminate, wait, read their
// output; find programs. This level keeps no list of children:
// spawn_unlisted() starts one that only its Child knows of, and the runner's
// children go through spawn() (platform/machinery/spawn.hpp), which lists
// each one for the clean-up of an interrupted process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace platform {

// Accepted everywhere; on Windows the child gets no console window, on POSIX
// it means nothing. (Not named as the <windows.h> macro of the same value.)
inline constexpr std::uint32_t CREATE_NO_WINDOW_FLAG = 0x08000000;
// Accepted everywhere; on Windows the child has no console at all (so no
// console host is started for it), on POSIX it means nothing.
inline constexpr std::uint32_t DETACHED_PROCESS_FLAG = 0x00000008;

enum class StdinMode { inherit, empty };
enum class OutputMode { inherit, pipe };

struct Command {
  std::string program;            // a path, or a bare name searched with find_program
  std::vector<std::string> args;  // without the program name
  std::vector<std::pair<std::string, std::string>> env_overrides;  // added to / replacing the parent's
  StdinMode stdin_mode = StdinMode::inherit;
  OutputMode stdout_mode = OutputMode::inherit;
  OutputMode stderr_mode = OutputMode::inherit;
  std::uint32_t creation_flags = 0;
};

// How a process ended, told apart portably.
enum class ExitKind {
  exited,   // it ended itself with an exit code
  killed,   // something else ended it (POSIX: a signal such as SIGKILL or SIGTERM)
  aborted,  // it aborted or crashed (POSIX: SIGABRT, SIGSEGV, ...; Windows: the
            // status of abort() or of an unhandled exception)
};

struct ExitStatus {
  std::optional<int> code;    // exit code when the process exited (Windows: always)
  std::optional<int> signal;  // POSIX: the signal that ended it
  // Windows: ended by Child::terminate() (its code is then 1). POSIX tells a
  // forced end by its signal.
  bool terminated = false;
  bool success() const noexcept { return code == 0; }
  ExitKind kind() const noexcept;
  // The code ("3"), or the signal ("signal: 9").
  std::string render() const;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct CapturedOutput {
  std::string stdout_bytes;
  std::string stderr_bytes;
};

namespace internal {
class ChildRegistry;
}

// Owns one started child. Move-only. Destroying or closing it releases the
// handle and the pipes but never terminates the process. A child that was
// not waited for: POSIX: a child of spawn() is reaped in the background once
// it ends; one of spawn_unlisted() is reaped at once when it has ended, else
// it stays a zombie until this process ends (or is never one, when SIGCHLD
// is ignored).
class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  std::uint32_t pid() const noexcept;
  // Without blocking: the exit status when the child has ended, else nothing.
  [[nodiscard]] Result<std::optional<ExitStatus>> try_wait();
  // Forced termination (POSIX: SIGKILL; Win32: TerminateProcess with code 1).
  // A child that has already ended counts as terminated. Safe to call from
  // another thread while this thread blocks in read_output() (a watchdog).
  [[nodiscard]] Result<void> terminate();
  [[nodiscard]] Result<ExitStatus> wait();
  // Reads every piped stream to its end, all at once (poll), so that no pipe
  // can fill up and stall the child. Streams that are not piped read as empty.
  [[nodiscard]] Result<CapturedOutput> read_output();
  // Closes this side of a piped standard output without reading it, so that
  // the child's writes to it fail as writes to a pipe without a reader do.
  // Nothing when standard output is not piped or was read already.
  void close_stdout() noexcept;
  // Releases the handle without terminating the process.
  void close() noexcept;

  struct State;  // backend-defined

 private:
  friend Result<Child> start_child(const Command& command, internal::ChildRegistry* registry);
  explicit Child(State* state) noexcept : state_(state) {}
  State* state_ = nullptr;
};

// Starts the command, listed in `registry` when there is one (the
// machinery's spawn() passes its clean-up registry). "Could not start"
// (missing program, exec failure) is an error value, never a child that
// exits 127.
[[nodiscard]] Result<Child> start_child(const Command& command, internal::ChildRegistry* registry);

// Starts the command listed nowhere: for programs without the machinery
// (vant, taskkill, the test helpers).
[[nodiscard]] inline Result<Child> spawn_unlisted(const Command& command) {
  return start_child(command, nullptr);
}

// Program search by the Windows rule, on every platform: the directory of the
// running executable first, then (Windows) the system folders, then each
// directory of PATH; on Windows a bare name without an extension gets ".exe".
// A name containing a slash (Windows: or a backslash or drive) is returned
// unchanged when it exists.
[[nodiscard]] Result<std::string> find_program(const std::string& name);

// The OS id of the calling process.
std::uint32_t current_process_id() noexcept;

}  // namespace platform
