/*
 * Takes one standby from launch through on_up() to promotion or its end. A pid_ of 0 means there
 * is none, and reports about other pids are declined.
 */
#include "vant/standby.hpp"

#include <algorithm>

namespace vant {

void Standby::keep(unsigned generation, Clock::time_point now, bool may_start) {
  if (pid_ != 0 && generation_ != generation) stop();
  if (pid_ == 0 && may_start && !(restart_at_ && now < *restart_at_)) start(generation, now);
  remove_replaced();
}

void Standby::start(unsigned generation, Clock::time_point now) {
  restart_at_.reset();
  started_ = now;
  const auto pid = launcher_.launch({generation, BrainRole::standby, false});
  if (!pid) {
    // Treated like a standby that died at once: retried with back-off.
    ++fast_deaths_;
    // The maximum keeps a failed launch waiting at least BACKOFF_FIRST, even where respawn_delay
    // is shorter.
    restart_at_ = now + std::max<Clock::duration>(respawn_delay(fast_deaths_), BACKOFF_FIRST);
    return;
  }
  pid_ = *pid;
  generation_ = generation;
  up_ = false;
  prepared_ = temp_file_name(BREADCRUMB_NAME, pid_);
}

bool Standby::on_exit(Pid pid, Clock::time_point now) noexcept {
  if (pid_ == 0 || pid != pid_) return false;
  forget();
  fast_deaths_ = next_fast_deaths(fast_deaths_, started_, now);
  restart_at_ = now + respawn_delay(fast_deaths_);
  return true;
}

bool Standby::on_up(Pid pid) noexcept {
  if (pid_ == 0 || pid != pid_) return false;
  up_ = true;
  return true;
}

std::optional<Pid> Standby::promote() noexcept {
  if (!up_) return std::nullopt;
  if (!swap_in_file(home_, prepared_, BREADCRUMB_NAME)) {
    stop();
    return std::nullopt;
  }
  // The temporary name may now hold the old breadcrumb; deleting it is left to the next keep() or
  // stop(), off the promotion path.
  replaced_ = std::move(prepared_);
  prepared_.clear();
  const Pid promoted = pid_;
  // Clearing pid_ keeps a later stop() from ending the brain just handed over.
  pid_ = 0;
  up_ = false;
  return promoted;
}

void Standby::stop() noexcept {
  // Comes before the early return because a replaced file can remain when no standby does.
  remove_replaced();
  if (pid_ == 0) return;
  launcher_.end(pid_);
  forget();
}

void Standby::remove_replaced() noexcept {
  if (replaced_.empty()) return;
  remove_file(home_, replaced_);
  replaced_.clear();
}

void Standby::forget() noexcept {
  if (!prepared_.empty()) remove_file(home_, prepared_);
  prepared_.clear();
  pid_ = 0;
  up_ = false;
}

}  // namespace vant
