// The broker's status channel on Windows: a named pipe \\.\pipe\vant-<hex>,
// the hex a hash of the home directory's file identity (so every spelling of
// the home's path meets the same broker). Remote clients are refused, and
// both ends check that the other process runs as the same user (its token's
// user SID). The protocol is one line from the server on connect.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/win32/handle.hpp"
#include "platform/win32/windows.hpp"
#include "vant/home_dir.hpp"
#include "vant/status_reply.hpp"

namespace vant {

using platform::win32::UniqueFileHandle;
using platform::win32::UniqueHandle;

std::wstring status_pipe_name(const Home& home);

// True when the process `pid` runs as the same user as this one.
bool same_user(DWORD pid) noexcept;

class StatusServer {
 public:
  static Outcome<StatusServer> listen(const Home& home);
  // Serves the status pipe of `home` from `instance`, a listening instance
  // that another process shared (share_listening) and this one inherited.
  // A client that connected to it in between is served first.
  static Outcome<StatusServer> adopt(const Home& home, HANDLE instance);
  StatusServer(StatusServer&&) noexcept;
  StatusServer& operator=(StatusServer&&) noexcept;
  ~StatusServer();

  // Signalled once a client has connected to the listening instance.
  HANDLE event() const noexcept;
  // The connected client of the same user, if there is one; the next
  // instance is listening before it is returned. Clients of other users are
  // disconnected unanswered.
  std::optional<UniqueFileHandle> accept() noexcept;
  // Makes the listening instance inheritable, for a process about to take
  // over; nothing when that fails.
  HANDLE share_listening() noexcept;

  struct State;

 private:
  explicit StatusServer(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

// Sends the reply and closes the connection; what was sent stays readable.
void answer(UniqueFileHandle connection, const StatusReply& reply) noexcept;

}  // namespace vant
