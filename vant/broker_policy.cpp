/*
 * Answers status probes from the supervisor's state and cuts the brains' byte stream into pids.
 */
#include "vant/broker_policy.hpp"

#include <charconv>

namespace vant {

std::optional<StatusReply> probe_answer(const FaultSet& faults, Supervisor& supervisor, Pid broker,
                                        Clock::time_point now) {
  // Comes first so that probes left unanswered are noted too.
  supervisor.note_probe(now);
  if (faults.has(Fault::status_silent)) return std::nullopt;
  if (faults.has(Fault::status_hang_after_brain_death) && supervisor.brain_died()) return std::nullopt;
  const Pid brain = supervisor.live_brain();
  // Without this fault the reply stays "running" even when brain is 0.
  const bool running = brain != 0 || !faults.has(Fault::status_drop_on_brain_death);
  if (!running) supervisor.drop_seen(now);
  return StatusReply{running, broker, brain};
}

std::optional<Pid> ReadyMessages::next() {
  const auto end = pending_.find('\n');
  if (end == std::string::npos) return std::nullopt;
  Pid pid = 0;
  // A line that does not start with a number yields 0 and is still consumed.
  std::from_chars(pending_.data(), pending_.data() + end, pid);
  pending_.erase(0, end + 1);
  return pid;
}

}  // namespace vant
