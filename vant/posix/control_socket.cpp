/*
 * Creates, connects to and answers on the control socket in the home directory. listen_control and
 * connect_control share a relative address and reach it through inside_directory, which changes
 * the working directory for the one call. On the broker's side accept_own_user yields connections
 * of the same user only, and answer sends one reply and closes.
 */
#include "vant/posix/control_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vant {
namespace {

constexpr int BACKLOG = 64;

// Holds just the socket's name, so a long home path cannot overflow the small sun_path. The zeroed
// struct supplies the terminating null.
sockaddr_un relative_address() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, SOCKET_NAME.data(), SOCKET_NAME.size());
  return address;
}

// Runs `step` with the working directory temporarily set to `dir`. Every
// caller is single-threaded at that point, so nobody else sees the change.
template <class Step>
int inside_directory(int dir, Step step) {
  // O_PATH is enough for fchdir and needs no read permission on the directory.
  UniqueFd previous(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!previous.valid()) return -1;
  if (::fchdir(dir) != 0) return -1;
  const int result = step();
  const int saved_errno = errno;
  // Fails even if `step` succeeded, since the process is then left in the wrong directory.
  if (::fchdir(previous.get()) != 0) return -1;
  // Callers report the errno of `step`, which the second fchdir may have changed.
  errno = saved_errno;
  return result;
}

}  // namespace

Outcome<UniqueFd> listen_control(int home_dir) {
  const std::string name(SOCKET_NAME);
  ::unlinkat(home_dir, name.c_str(), 0);
  // Non-blocking, so that the loop in accept_own_user ends when no client is waiting.
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.valid())
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot create the control socket", errno));
  const sockaddr_un address = relative_address();
  const int bound = inside_directory(home_dir, [&] {
    return ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });
  if (bound != 0)
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot bind the control socket", errno));
  ::fchmodat(home_dir, name.c_str(), 0600, 0);
  if (::listen(listener.get(), BACKLOG) != 0) {
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot listen on the control socket", errno));
  }
  return listener;
}

void remove_control(int home_dir) noexcept { ::unlinkat(home_dir, std::string(SOCKET_NAME).c_str(), 0); }

Outcome<std::optional<UniqueFd>> connect_control(int home_dir, std::chrono::milliseconds timeout) {
  UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid())
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot create a socket", errno));
  // An AF_UNIX connect waits for room in a full backlog for at most the send
  // time-out.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // 1500 ms becomes 1 s and 500000 microseconds. A limit of zero would mean no time-out at all.
  timeval limit{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
  ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const sockaddr_un address = relative_address();
  const int connected = inside_directory(home_dir, [&] {
    return ::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  });
  if (connected == 0) return std::optional<UniqueFd>(std::move(connection));
  // No socket file, or one that nobody listens on, means no daemon and is not a failure.
  if (errno == ENOENT || errno == ECONNREFUSED) return std::optional<UniqueFd>{};
  return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot connect to the control socket", errno));
}

std::optional<uid_t> peer_uid(int socket) noexcept {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

std::optional<UniqueFd> accept_own_user(int listener) noexcept {
  while (true) {
    UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!connection.valid()) {
      // These errors concern a single call or connection, so the next one is tried.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return std::nullopt;
    }
    // An unknown peer gives nullopt, which equals no user id; such a connection is closed as it
    // goes out of scope.
    if (peer_uid(connection.get()) == ::geteuid()) return connection;
  }
}

// Owns the connection, so returning closes it. MSG_NOSIGNAL keeps a client that has already left
// from raising SIGPIPE here.
void answer(UniqueFd connection, const StatusReply& reply) noexcept {
  const std::string line = format_reply(reply);
  // The line is far smaller than any socket buffer, so one send suffices.
  [[maybe_unused]] auto sent = ::send(connection.get(), line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace vant
