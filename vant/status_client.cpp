#include "vant/status_client.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vant/control_socket.hpp"
#include "vant/home_dir.hpp"

namespace vant {
namespace {

constexpr std::size_t MAX_REPLY = 256;

void print(const std::string& line) {
  [[maybe_unused]] auto written = ::write(STDOUT_FILENO, line.data(), line.size());
}

int not_running() {
  print("daemon: not running\n");
  return EXIT_NOT_RUNNING;
}

// Reads the broker's one-line reply until end of stream or the deadline.
Outcome<std::string> read_reply(int connection, std::chrono::steady_clock::time_point deadline) {
  std::string reply;
  char buffer[MAX_REPLY];
  while (reply.size() < MAX_REPLY) {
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
    if (length == 0) return reply;
    reply.append(buffer, static_cast<std::size_t>(length));
  }
  return std::unexpected(Failure{EXIT_NOT_RUNNING, "the daemon did not answer within " +
                                                       std::to_string(STATUS_TIMEOUT.count()) + " ms"});
}

}  // namespace

int status_main(const FaultSet& faults) {
  auto home = Home::open_existing();
  if (!home) return report(home.error());
  if (faults.has(Fault::status_always_running)) {
    print("daemon: running\n");
    return EXIT_OK;
  }
  if (!*home) return not_running();

  const auto deadline = std::chrono::steady_clock::now() + STATUS_TIMEOUT;
  auto connection = connect_control((*home)->dir(), STATUS_TIMEOUT);
  if (!connection) {
    report(connection.error());
    return not_running();
  }
  if (!*connection) return not_running();
  const int socket = (**connection).get();
  if (peer_uid(socket) != ::geteuid()) {
    report(
        Failure{EXIT_NOT_RUNNING, "the control socket in " + (*home)->path() + " belongs to another user"});
    return not_running();
  }
  auto text = read_reply(socket, deadline);
  if (!text) {
    report(text.error());
    return not_running();
  }
  const auto reply = parse_reply(*text);
  if (!reply || !reply->running) return not_running();
  const std::string brain = reply->brain != 0 ? "brain " + std::to_string(reply->brain) : "no brain";
  print("daemon: running (broker " + std::to_string(reply->broker) + ", " + brain + ")\n");
  return EXIT_OK;
}

}  // namespace vant
