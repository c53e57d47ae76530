// Starting and ending brain processes (`vant daemon brain`), children of the
// broker. The supervisor and its standby touch processes only through this
// interface; each OS backend implements it in one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vant/process_id.hpp"
#include "vant/vant_error.hpp"

namespace vant {

// What a brain does with its breadcrumb once it is up.
enum class BrainRole : std::uint8_t {
  announce,  // writes brain.ready
  silent,    // writes nothing (no-ready, or left to the broker's stand-in)
  standby,   // writes it to its own temporary file only; promotion publishes it
};

struct BrainPlan {
  unsigned generation = 0;
  BrainRole role = BrainRole::announce;
  // Not tied to the broker's life: only under the broker-exit faults.
  bool outlives_broker = false;
};

class BrainLauncher {
 public:
  virtual ~BrainLauncher() = default;
  // Starts a brain; returns its pid once the process exists. Unless it
  // outlives the broker, the brain is killed when the broker dies.
  virtual Outcome<Pid> launch(const BrainPlan& plan) = 0;
  // Kills the brain and reaps it: its pid is free when this returns, and no
  // exit of it is reported afterwards.
  virtual void end(Pid pid) noexcept = 0;
};

// The command-line arguments of a brain after the program name: the home and
// the broker's notification channel are passed as numbers (the inherited
// descriptor or handle).
std::vector<std::string> brain_args(const BrainPlan& plan, std::uint64_t home, std::uint64_t notify);

}  // namespace vant
