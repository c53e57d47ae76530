// The broker's control socket: an AF_UNIX stream socket named control.sock
// in the home. Addresses are always the short relative name, bound and
// connected from inside the home directory, so no home path is too long for
// sun_path. The protocol is one line from the server on accept.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/fd.hpp"
#include "vant/status_reply.hpp"
#include "vant/vant_error.hpp"

namespace vant {

using platform::posix::UniqueFd;

inline constexpr std::string_view SOCKET_NAME = "control.sock";

// Removes a stale socket file (the caller holds the home lock), binds and
// listens; the socket is non-blocking and close-on-exec, mode 0600.
Outcome<UniqueFd> listen_control(int home_dir);
void remove_control(int home_dir) noexcept;

// Connects within `timeout` (a broker whose backlog is full makes the
// connect wait). Nothing when nobody listens (no socket file, or connection
// refused); an error for anything else, a time-out included.
Outcome<std::optional<UniqueFd>> connect_control(int home_dir, std::chrono::milliseconds timeout);

// The uid of the process at the other end of a connected socket.
std::optional<uid_t> peer_uid(int socket) noexcept;

// Accepts one pending connection from the same user as this process;
// connections of other users are closed unanswered. Nothing when no
// connection is pending.
std::optional<UniqueFd> accept_own_user(int listener) noexcept;

// Sends the reply (never raising SIGPIPE) and closes the connection.
void answer(UniqueFd connection, const StatusReply& reply) noexcept;

}  // namespace vant
