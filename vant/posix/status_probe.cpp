/*
 * Asks the broker for its status line over the control socket. ask_broker connects, checks the
 * owner of the other end and reads until the peer closes, with one deadline spanning connect and
 * read. Nobody listening gives an empty optional, not an error.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vant/posix/control_socket.hpp"
#include "vant/posix/home_state.hpp"
#include "vant/status_reply.hpp"

namespace vant {
namespace {

// Once this many bytes are in without end of stream, read_reply gives up as if no answer had come.
constexpr std::size_t MAX_REPLY = 256;

// Reads the broker's one-line reply until end of stream or the deadline.
Outcome<std::string> read_reply(int connection, std::chrono::steady_clock::time_point deadline,
                                std::chrono::milliseconds timeout) {
  std::string reply;
  char buffer[MAX_REPLY];
  while (reply.size() < MAX_REPLY) {
    // Rounded up, so 0.4 ms left still polls for 1 ms instead of ending early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{connection, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const auto length = ::read(connection, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length < 0)
      return std::unexpected(os_failure(EXIT_NOT_RUNNING, "cannot read the daemon's answer", errno));
    // End of stream is the only success; text cut off by the deadline is discarded.
    if (length == 0) return reply;
    reply.append(buffer, static_cast<std::size_t>(length));
  }
  return std::unexpected(no_answer(timeout));
}

}  // namespace

Outcome<std::optional<std::string>> ask_broker(const Home& home, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto connection = connect_control(home_fd(home), timeout);
  if (!connection) return std::unexpected(connection.error());
  if (!*connection) return std::optional<std::string>{};
  const int socket = (**connection).get();
  // An unknown peer is an empty optional, which equals no uid and is refused too.
  if (peer_uid(socket) != ::geteuid()) {
    return std::unexpected(
        Failure{EXIT_NOT_RUNNING, "the control socket in " + home.path() + " belongs to another user"});
  }
  auto text = read_reply(socket, deadline, timeout);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace vant
