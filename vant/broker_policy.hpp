// The broker's decisions that do not depend on how the OS delivers events,
// shared by the backends' event loops: what a status probe is told, and the
// brains' "I am up" messages ("<pid>\n", arriving in arbitrary pieces).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vant/backoff.hpp"
#include "vant/fault_set.hpp"
#include "vant/process_id.hpp"
#include "vant/status_reply.hpp"
#include "vant/supervisor.hpp"

namespace vant {

// status-silent keeps unanswered connections open; beyond this many the
// oldest is dropped so a probing loop cannot exhaust descriptors.
inline constexpr std::size_t MAX_HELD_PROBES = 64;

// The answer to a probe that arrives now; nothing when the connection is to
// be held unanswered (status-silent; status-hang-after-brain-death once a
// brain has died).
std::optional<StatusReply> probe_answer(const FaultSet& faults, Supervisor& supervisor, Pid broker,
                                        Clock::time_point now);

class ReadyMessages {
 public:
  void append(std::string_view bytes) { pending_.append(bytes); }
  // The next complete message's pid, if any.
  std::optional<Pid> next();

 private:
  std::string pending_;
};

}  // namespace vant
