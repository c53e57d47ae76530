/*
 * Holds the standbys as a ring: first_ is the next to promote, and the slots after it carry the
 * generations that follow. A promoted slot becomes the last, and its refill waits until
 * refill_quiet_ has passed since the latest promotion.
 */
#include "vant/standby_pool.hpp"

#include <algorithm>

namespace vant {

StandbyPool::StandbyPool(const Home& home, BrainLauncher& launcher, StandbyPlan plan)
    : refill_quiet_(plan.refill_quiet) {
  slots_.resize(std::max<std::size_t>(plan.count, 1));
  for (auto& slot : slots_) slot.standby = std::make_unique<Standby>(home, launcher);
}

void StandbyPool::keep(unsigned next, Clock::time_point now, bool may_start) {
  const bool quiet = now >= quiet_from_ + refill_quiet_;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[(first_ + i) % slots_.size()];
    // With three slots, first_ 1 and next 5, slots 1, 2 and 0 get generations 5, 6 and 7. If next
    // rises by one with each promotion, the remaining standbys keep theirs and are not restarted.
    slot.standby->keep(next + static_cast<unsigned>(i), now, may_start && (!slot.refill_held || quiet));
    if (slot.standby->exists()) slot.refill_held = false;
  }
}

std::optional<Clock::time_point> StandbyPool::start_due() const noexcept {
  std::optional<Clock::time_point> due;
  for (const auto& slot : slots_) {
    if (slot.standby->exists()) continue;
    // Neither a back-off nor the quiet: keep() starts it at once.
    auto at = slot.standby->restart_at().value_or(Clock::time_point{});
    // Both waits must be over, so the later one counts; across slots the earliest wins.
    if (slot.refill_held) at = std::max(at, quiet_from_ + refill_quiet_);
    if (!due || at < *due) due = at;
  }
  return due;
}

bool StandbyPool::on_exit(Pid pid, Clock::time_point now) noexcept {
  return std::ranges::any_of(slots_, [&](Slot& slot) { return slot.standby->on_exit(pid, now); });
}

bool StandbyPool::on_up(Pid pid) noexcept {
  return std::ranges::any_of(slots_, [&](Slot& slot) { return slot.standby->on_up(pid); });
}

std::optional<Pid> StandbyPool::promote(Clock::time_point now) noexcept {
  const auto promoted = first().promote();
  if (!promoted) return std::nullopt;
  // Must mark the emptied slot before first_ moves on.
  slots_[first_].refill_held = true;
  quiet_from_ = now;
  first_ = (first_ + 1) % slots_.size();
  return promoted;
}

void StandbyPool::stop() noexcept {
  for (auto& slot : slots_) {
    slot.standby->stop();
    slot.refill_held = false;
  }
}

}  // namespace vant
