/*
 * Takes the active brain from launch through death or stop to its replacement, driven by the
 * events and times its caller passes in. A death only sets respawn_at_; tick carries it out
 * through bring_up, by promotion when a standby is there, else by launch_brain. Either way a brain
 * that is obtained goes through activate, which resets the state kept per brain. wake_at repeats
 * the conditions of tick, so the two must change together, or the caller sleeps past due work or
 * wakes for nothing.
 */
#include "vant/supervisor.hpp"

#include <algorithm>

#include "vant/process_id.hpp"
#include "vant/stdout_log.hpp"

namespace vant {

Supervisor::Supervisor(const FaultSet& faults, const Home& home, BrainLauncher& launcher,
                       StandbyPlan standbys)
    : faults_(faults), home_(home), launcher_(launcher), standby_(home, launcher, standbys) {}

Supervisor::~Supervisor() { stop(); }

void Supervisor::start(Clock::time_point now) {
  launch_brain(now);
  tick(now);
}

bool Supervisor::outlives_broker(unsigned generation) const noexcept {
  return (generation == 1 && faults_.has(Fault::broker_exit_on_ready)) ||
         (generation >= 2 && faults_.has(Fault::broker_exit_after_respawn));
}

bool Supervisor::brain_outlives_broker() const noexcept {
  return brain_ != 0 && outlives_broker(generation_);
}

bool Supervisor::standby_wanted() const noexcept {
  // The test is on the next generation: under broker_exit_after_respawn, generation 2 must outlive
  // the broker, so while generation 1 is active no standby is kept and its successor is launched
  // directly.
  return !faults_.has(Fault::no_ready) && !faults_.has(Fault::no_respawn) && !faults_.has(Fault::same_pid) &&
         !faults_.has(Fault::instant_respawn) && !outlives_broker(generation_ + 1);
}

bool Supervisor::awaiting_standby() const noexcept {
  // Once the standby is up or gone this turns false, and the next tick goes ahead by promotion or
  // launch.
  return respawn_at_ && standby_wanted() && standby_.exists() && !standby_.up();
}

void Supervisor::tick(Clock::time_point now) {
  if (respawn_at_ && now >= *respawn_at_ && !awaiting_standby()) bring_up(now);
  replace_stopped(now);
  // Last, because both steps above can raise generation_, and the standbys must be prepared for
  // what follows the brain active now.
  if (standby_wanted()) {
    standby_.keep(generation_ + 1, now, !brain_starting());
  } else {
    standby_.stop();
  }
}

bool Supervisor::brain_starting() const noexcept { return brain_ != 0 && !brain_up_; }

std::optional<Clock::time_point> Supervisor::wake_at() const noexcept {
  std::optional<Clock::time_point> wake;
  // While a standby is awaited, respawn_at_ may already be past; returning it would make the
  // caller loop without sleeping.
  if (respawn_at_ && !awaiting_standby()) wake = respawn_at_;
  if (standby_wanted() && !brain_starting()) {
    if (const auto due = standby_.start_due(); due && (!wake || *due < *wake)) wake = due;
  }
  return wake;
}

void Supervisor::bring_up(Clock::time_point now) {
  if (standby_wanted() && standby_.exists()) {
    // Read before promote, after which the pool's first standby is another one. If the promotion
    // fails, a brain is launched below.
    const unsigned generation = standby_.generation();
    if (const auto promoted = standby_.promote(now)) {
      activate(*promoted, generation, true, now);
      return;
    }
  }
  launch_brain(now);
}

void Supervisor::launch_brain(Clock::time_point now) {
  const unsigned generation = generation_ + 1;
  const bool outlives = outlives_broker(generation);
  // A brain that outlives the broker leaves its breadcrumb to the broker's
  // stand-in, which writes it only once the broker is gone.
  const auto role = faults_.has(Fault::no_ready) || outlives ? BrainRole::silent : BrainRole::announce;
  const auto child = launcher_.launch({generation, role, outlives});
  if (!child) {
    // Treated like a brain that died at once: retried with back-off.
    generation_ = generation;
    brain_ = 0;
    ++fast_deaths_;
    // respawn_delay can be zero for a low count; the floor keeps a failing launch from being
    // repeated on every tick.
    respawn_at_ = now + std::max<Clock::duration>(respawn_delay(fast_deaths_), BACKOFF_FIRST);
    return;
  }
  activate(*child, generation, false, now);
}

void Supervisor::activate(Pid pid, unsigned generation, bool up, Clock::time_point now) noexcept {
  brain_ = pid;
  brain_up_ = up;
  if (up) published_ = true;  // a promoted standby's breadcrumb is in place
  brain_stopped_ = false;
  generation_ = generation;
  started_ = now;
  respawn_at_.reset();
  waiting_for_drop_probe_ = false;
  drop_seen_ = false;
  log_brain_start(faults_, pid, generation);
}

void Supervisor::on_child_exit(Pid pid, Clock::time_point now) {
  // A retired brain already has a successor, so its death schedules nothing and leaves the active
  // brain's state alone.
  if (std::erase(retired_, pid) != 0) {
    brain_died_ = true;
    return;
  }
  if (standby_.on_exit(pid, now)) return;
  if (pid != brain_ || brain_ == 0) return;
  brain_died_ = true;
  const Pid dead = brain_;
  brain_ = 0;
  brain_stopped_ = false;
  // No process follows under this fault: the breadcrumb is rewritten with the dead pid and the
  // next generation number, while generation_ itself stays.
  if (faults_.has(Fault::same_pid)) {
    if (auto temp = write_temp_file(home_, BREADCRUMB_NAME, breadcrumb_json(dead, generation_ + 1))) {
      (void)publish_file(home_, *temp, BREADCRUMB_NAME);
    }
    return;
  }
  if (faults_.has(Fault::no_respawn)) return;

  fast_deaths_ = next_fast_deaths(fast_deaths_, started_, now);
  backoff_ = respawn_delay(fast_deaths_);
  died_ = now;
  if (faults_.has(Fault::status_drop_on_brain_death) && !drop_seen_) {
    waiting_for_drop_probe_ = true;
    respawn_at_ = now + std::max<Clock::duration>(backoff_, DROP_HOLD_MAX);
  } else {
    respawn_at_ = now + backoff_;
  }
}

void Supervisor::on_child_stop(Pid pid, Clock::time_point now) {
  if (pid == 0 || pid != brain_) return;
  brain_stopped_ = true;
  replace_stopped(now);
}

void Supervisor::on_child_continue(Pid pid) noexcept {
  if (pid != 0 && pid == brain_) brain_stopped_ = false;
  if (std::erase(retired_, pid) != 0) launcher_.end(pid);
}

void Supervisor::replace_stopped(Clock::time_point now) {
  if (brain_ == 0 || !brain_stopped_ || !standby_wanted() || !standby_.up()) return;
  // Under this fault a probe must see the time without a live brain, which
  // only a death gives.
  if (faults_.has(Fault::status_drop_on_brain_death)) return;
  // A brain stopped young counts as a fast death; once that calls for a
  // delay, the stopped brain stays until it dies or is continued.
  const int fast_deaths = next_fast_deaths(fast_deaths_, started_, now);
  if (respawn_delay(fast_deaths) != Clock::duration::zero()) return;
  const unsigned generation = standby_.generation();
  const auto promoted = standby_.promote(now);
  if (!promoted) return;
  // The new count is stored only after the promotion succeeded, so a failed attempt is not
  // counted. The old pid must be saved before activate overwrites brain_.
  fast_deaths_ = fast_deaths;
  retired_.push_back(brain_);
  activate(*promoted, generation, true, now);
}

bool Supervisor::on_ready(Pid pid) noexcept {
  if (standby_.on_up(pid)) return false;
  if (pid == 0 || pid != brain_) return false;
  brain_up_ = true;
  // Such a brain wrote brain.ready before it said it was up.
  if (!faults_.has(Fault::no_ready) && !outlives_broker(generation_)) published_ = true;
  return true;
}

void Supervisor::drop_seen(Clock::time_point now) noexcept {
  // A probe may see the brain dying before the broker has reaped it.
  drop_seen_ = true;
  if (!waiting_for_drop_probe_ || !respawn_at_) return;
  waiting_for_drop_probe_ = false;
  // Only ever brings the respawn forward, and never before the back-off ends. With a back-off of
  // 500 ms the hold lasts until 2000 ms after the death; a probe at 100 ms moves the respawn to
  // 500 ms, one at 900 ms to 900 ms.
  respawn_at_ = std::min(*respawn_at_, std::max(now, died_ + backoff_));
}

Pid Supervisor::live_brain() const noexcept {
  if (brain_ == 0 || !brain_up_ || process_is_ending(brain_)) return 0;
  return brain_;
}

void Supervisor::stop() noexcept {
  respawn_at_.reset();
  standby_.stop();
  end_retired();
  launcher_.end(brain_);
  brain_ = 0;
}

void Supervisor::release() noexcept {
  // With the pid cleared here, the stop() in the destructor no longer reaches the brain, which
  // lives on.
  brain_ = 0;
  respawn_at_.reset();
  standby_.stop();
  end_retired();
}

void Supervisor::end_retired() noexcept {
  for (const Pid pid : retired_) launcher_.end(pid);
  retired_.clear();
}

}  // namespace vant
