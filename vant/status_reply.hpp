// The broker's answer to a status probe: one line, sent on accept, read by
// `vant daemon status`; and how the status command reaches the broker.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "vant/home_dir.hpp"
#include "vant/process_id.hpp"
#include "vant/vant_error.hpp"

namespace vant {

struct StatusReply {
  bool running = false;
  Pid broker = 0;
  Pid brain = 0;  // 0: no brain alive at the moment
};
std::string format_reply(const StatusReply& reply);
std::optional<StatusReply> parse_reply(std::string_view line);

// Connects to the broker of `home` and reads its whole answer, all within
// `timeout` (a broker that accepts and never answers included). Nothing
// when nobody listens; an error for anything else: a time-out, a broker of
// another user, a failing connection. Implemented by the OS backend.
Outcome<std::optional<std::string>> ask_broker(const Home& home, std::chrono::milliseconds timeout);

// The failure of a broker that did not answer within `timeout`.
Failure no_answer(std::chrono::milliseconds timeout);

}  // namespace vant
