// The standby brains of a broker: one or more standbys (see standby.hpp),
// each prepared for one of the next generations in turn, the next one
// first. A death is replaced by promoting the first; the slot it leaves is
// filled again only after a quiet time (no promotion and no status probe for
// that long), so that a broker watched closely, and likely to be ended
// outright right after the last look, starts no process meanwhile. With two
// standbys, two deaths in a row are replaced without a start.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "vant/backoff.hpp"
#include "vant/brain_launcher.hpp"
#include "vant/home_dir.hpp"
#include "vant/standby.hpp"

namespace vant {

struct StandbyPlan {
  std::size_t count = 1;                                   // standbys kept (at least 1)
  Clock::duration refill_quiet = Clock::duration::zero();  // before a promoted slot is filled again
};

class StandbyPool {
 public:
  StandbyPool(const Home& home, BrainLauncher& launcher, StandbyPlan plan);
  StandbyPool(const StandbyPool&) = delete;
  StandbyPool& operator=(const StandbyPool&) = delete;

  // Keeps a standby for each of the generations from `next` on; new ones
  // are started only when `may_start`, each after its back-off, and a slot
  // left by a promotion only once the quiet has passed.
  void keep(unsigned next, Clock::time_point now, bool may_start);
  // A status probe arrived: the quiet starts again.
  void note_probe(Clock::time_point now) noexcept { quiet_from_ = now; }
  // When keep() will start a standby that is wanted and not there (its
  // back-off or the quiet ends), given that it may start then.
  std::optional<Clock::time_point> start_due() const noexcept;

  // A child of the broker ended, or reported itself up; true when it was a
  // standby.
  bool on_exit(Pid pid, Clock::time_point now) noexcept;
  bool on_up(Pid pid) noexcept;

  // The first standby: whether it exists, is up, and its generation.
  bool exists() const noexcept { return first().exists(); }
  bool up() const noexcept { return first().up(); }
  unsigned generation() const noexcept { return first().generation(); }
  // Promotes the first standby (see Standby::promote); the next one becomes
  // the first.
  std::optional<Pid> promote(Clock::time_point now) noexcept;
  // Ends every standby.
  void stop() noexcept;

 private:
  Standby& first() noexcept { return *slots_[first_].standby; }
  const Standby& first() const noexcept { return *slots_[first_].standby; }

  struct Slot {
    std::unique_ptr<Standby> standby;
    bool refill_held = false;  // left by a promotion, filled after the quiet
  };
  std::vector<Slot> slots_;
  std::size_t first_ = 0;
  Clock::duration refill_quiet_;
  Clock::time_point quiet_from_{};
};

}  // namespace vant
