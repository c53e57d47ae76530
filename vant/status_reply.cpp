/*
 * Writes and reads the one-line status reply, so format_reply and parse_reply must change
 * together. A running reply carries broker and brain, a not-running one the broker alone; any
 * other shape parses to nothing.
 */
#include "vant/status_reply.hpp"

#include <charconv>

namespace vant {
namespace {

bool parse_pid(std::string_view text, Pid& out) {
  if (text.empty()) return false;
  // from_chars stops at the first character that is no digit, so only the end check turns down
  // "12x" or a trailing blank.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

std::string format_reply(const StatusReply& reply) {
  if (!reply.running) return "not-running " + std::to_string(reply.broker) + "\n";
  return "running " + std::to_string(reply.broker) + " " + std::to_string(reply.brain) + "\n";
}

std::optional<StatusReply> parse_reply(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  const auto first_blank = line.find(' ');
  if (first_blank == std::string_view::npos) return std::nullopt;
  const auto word = line.substr(0, first_blank);
  const auto rest = line.substr(first_blank + 1);
  StatusReply reply;
  if (word == "not-running") {
    if (!parse_pid(rest, reply.broker)) return std::nullopt;
    return reply;
  }
  if (word != "running") return std::nullopt;
  const auto second_blank = rest.find(' ');
  if (second_blank == std::string_view::npos) return std::nullopt;
  // "running 40 0" gives broker 40 and brain 0; in "running 40 41 7" the brain's text is "41 7",
  // which parse_pid refuses.
  if (!parse_pid(rest.substr(0, second_blank), reply.broker) ||
      !parse_pid(rest.substr(second_blank + 1), reply.brain)) {
    return std::nullopt;
  }
  reply.running = true;
  return reply;
}

Failure no_answer(std::chrono::milliseconds timeout) {
  return Failure{EXIT_NOT_RUNNING,
                 "the daemon did not answer within " + std::to_string(timeout.count()) + " ms"};
}

}  // namespace vant
