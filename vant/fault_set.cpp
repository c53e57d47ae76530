/*
 * Turns the comma-separated text of VANT_FAULT into a bit set. One name table serves both the
 * lookup and the list of names in the error, so the two cannot drift apart.
 */
#include "vant/fault_set.hpp"

#include <array>
#include <string>
#include <utility>

#include "platform/env.hpp"

namespace vant {
namespace {

// A fault missing here cannot be chosen by name; the size must grow with each added entry, or the
// initializer no longer compiles.
constexpr std::array<std::pair<std::string_view, Fault>, 15> FAULT_NAMES{{
    {"no-ready", Fault::no_ready},
    {"no-respawn", Fault::no_respawn},
    {"same-pid", Fault::same_pid},
    {"broker-exit-on-ready", Fault::broker_exit_on_ready},
    {"broker-exit-after-respawn", Fault::broker_exit_after_respawn},
    {"status-silent", Fault::status_silent},
    {"status-drop-on-brain-death", Fault::status_drop_on_brain_death},
    {"status-always-running", Fault::status_always_running},
    {"brain-outlives-broker-kill", Fault::brain_outlives_broker_kill},
    {"brain-session-worker", Fault::brain_session_worker},
    {"status-hang-after-brain-death", Fault::status_hang_after_brain_death},
    {"stdout-log", Fault::stdout_log},
    {"stdout-flood", Fault::stdout_flood},
    {"brain-own-env-worker", Fault::brain_own_env_worker},
    {"instant-respawn", Fault::instant_respawn},
}};

// Text of blanks alone comes back empty, which parse then skips.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string known_names() {
  std::string names;
  for (const auto& [name, fault] : FAULT_NAMES) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

}  // namespace

// For example, "no-ready, ,same-pid" sets bits 0 and 2; the first unknown name discards the faults
// gathered so far.
Outcome<FaultSet> FaultSet::parse(std::string_view text) {
  FaultSet faults;
  while (true) {
    const auto comma = text.find(',');
    // On the last item comma is npos, and substr(0, npos) takes all that is left.
    const auto item = trim(text.substr(0, comma));
    if (!item.empty()) {
      bool found = false;
      for (const auto& [name, fault] : FAULT_NAMES) {
        if (name == item) {
          faults.add(fault);
          found = true;
        }
      }
      if (!found) {
        return std::unexpected(Failure{EXIT_USAGE, "unknown fault '" + std::string(item) +
                                                       "' in VANT_FAULT (known: " + known_names() + ")"});
      }
    }
    // Must come before remove_prefix: npos + 1 wraps to 0, so the same item would be parsed
    // forever.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return faults;
}

Outcome<FaultSet> FaultSet::from_environment() {
  const auto value = platform::env_raw("VANT_FAULT");
  if (!value) return FaultSet{};
  return parse(*value);
}

}  // namespace vant
