/*
 * Opens or creates the home, locks it and publishes files in it, leaving the OS calls to the
 * backend and turning each HomeFault into a worded Failure. Opening goes through home_variable,
 * home_exists, create_home where allowed, and open_home_dir; lock_home then works on the resulting
 * Home. Publishing takes two calls: write_temp_file returns a temporary name, which the caller
 * passes to publish_file or swap_in_file.
 */
#include "vant/home_dir.hpp"

#include "platform/env.hpp"
#include "vant/home_backend.hpp"
#include "vant/process_id.hpp"

namespace vant {
namespace {

// A lock file replaced between our open and our lock (its owner removed it
// on exit) is retried; more attempts than this means something is wrong.
constexpr int LOCK_ATTEMPTS = 8;

// Has three outcomes: a failure, an opened home, or an empty optional, which is returned only when
// the home is missing and `create` is false.
Outcome<std::optional<Home>> open_home(bool create) {
  auto path = home_variable();
  if (!path) return std::unexpected(path.error());
  const auto exists = home_exists(*path);
  if (!exists) return std::unexpected(open_failure(*path, exists.error()));
  if (!*exists) {
    if (!create) return std::optional<Home>{};
    if (auto created = create_home(*path); !created)
      return std::unexpected(open_failure(*path, created.error()));
  }
  auto state = open_home_dir(*path, !*exists);
  if (!state) return std::unexpected(open_failure(*path, state.error()));
  return std::optional<Home>(std::in_place, std::move(*path), std::move(*state));
}

}  // namespace

Outcome<std::string> home_variable() {
  auto value = platform::env_raw("VANT_HOME");
  if (!value) return std::unexpected(Failure{EXIT_USAGE, "VANT_HOME is not set"});
  if (value->empty()) return std::unexpected(Failure{EXIT_USAGE, "VANT_HOME is empty"});
  return std::move(*value);
}

// The not_directory and not_a_home steps are worded without an OS error, so their fault code is
// ignored.
Failure open_failure(const std::string& path, HomeFault fault) {
  switch (fault.step) {
    case HomeStep::access: return os_failure(EXIT_USAGE, "cannot access VANT_HOME " + path, fault.code);
    case HomeStep::create: return os_failure(EXIT_USAGE, "cannot create VANT_HOME " + path, fault.code);
    case HomeStep::not_directory: return Failure{EXIT_USAGE, "VANT_HOME is not a directory: " + path};
    case HomeStep::open: return os_failure(EXIT_USAGE, "cannot open VANT_HOME " + path, fault.code);
    case HomeStep::not_writable:
      return os_failure(EXIT_USAGE, "VANT_HOME is not writable: " + path, fault.code);
    case HomeStep::not_a_home: return Failure{EXIT_USAGE, "the home is not a directory"};
    case HomeStep::inspect:
    default:  // the later steps have messages of their own
      return os_failure(EXIT_USAGE, "cannot inspect the home", fault.code);
  }
}

Outcome<Home> Home::open_or_create() {
  auto home = open_home(true);
  if (!home) return std::unexpected(home.error());
  // The inner optional needs no check: open_home leaves it empty only when told not to create.
  return std::move(**home);
}

Outcome<std::optional<Home>> Home::open_existing() { return open_home(false); }

// Only a `replaced` attempt goes round the loop again; a fault, another holder or success returns
// at once.
Outcome<void> lock_home(Home& home) {
  const std::string lock_file = home.path() + "/" + std::string(LOCK_NAME);
  for (int attempt = 0; attempt < LOCK_ATTEMPTS; ++attempt) {
    const auto locked = try_lock(home);
    if (!locked) {
      const std::string step = locked.error().step == HomeStep::open_lock ? "cannot open " : "cannot lock ";
      return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, step + lock_file, locked.error().code));
    }
    if (*locked == LockAttempt::held) {
      return std::unexpected(
          Failure{EXIT_FAILURE_RUNTIME, "another daemon is already running for VANT_HOME " + home.path() +
                                            " (" + std::string(LOCK_NAME) + " is locked)"});
    }
    if (*locked == LockAttempt::taken) {
      // The pid is written only once the lock is taken, so a process that loses the race cannot
      // overwrite the holder's pid.
      write_lock_file(home, std::to_string(current_pid()) + "\n");
      return {};
    }
  }
  return std::unexpected(
      Failure{EXIT_FAILURE_RUNTIME, "cannot lock " + lock_file + ": the lock file keeps being replaced"});
}

// For "brain.ready" and owner 42 this gives ".brain.ready.42.tmp"; the pid keeps processes that
// publish the same file apart.
std::string temp_file_name(std::string_view final_name, Pid owner) {
  return "." + std::string(final_name) + "." + std::to_string(owner) + ".tmp";
}

Outcome<std::string> write_temp_file(const Home& home, std::string_view final_name,
                                     std::string_view content) {
  const std::string temp_name = temp_file_name(final_name, current_pid());
  // write_new_file needs an unused name, and a file may still bear this one, such as the replaced
  // file after an exchange in swap_in_file.
  remove_file(home, temp_name);
  if (auto written = write_new_file(home, temp_name, content); !written) {
    const std::string step =
        written.error().step == HomeStep::create_file ? "cannot create " : "cannot write ";
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, step + temp_name, written.error().code));
  }
  return temp_name;
}

Outcome<void> publish_file(const Home& home, const std::string& temp_name, std::string_view final_name) {
  const std::string target(final_name);
  if (auto moved = rename_over(home, temp_name, target); !moved) {
    // A failed rename leaves the temporary file behind, so it is removed here.
    remove_file(home, temp_name);
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot publish " + target, moved.error()));
  }
  return {};
}

Outcome<void> swap_in_file(const Home& home, const std::string& temp_name, std::string_view final_name) {
  const std::string target(final_name);
  const auto exchanged = exchange_names(home, temp_name, target);
  if (!exchanged)
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot publish " + target, exchanged.error()));
  // After an exchange the temporary name holds the previous content. Without one, as on the first
  // publication when nothing is named `target` yet, the plain rename below does the work.
  if (*exchanged) return {};
  return publish_file(home, temp_name, final_name);
}

std::string breadcrumb_json(Pid pid, unsigned generation) {
  return "{\"pid\": " + std::to_string(pid) + ", \"generation\": " + std::to_string(generation) + "}\n";
}

}  // namespace vant
