/*
 * Server and client ends of a one-line status exchange over a named pipe whose name derives from
 * the home directory's identity. StatusServer keeps one instance listening with an overlapped
 * connect; its event wakes the owner, accept hands out the connected instance after replacing it
 * with a fresh one, and answer writes the reply and closes it. ask_broker computes the same name,
 * connects, checks the server's user and reads up to the newline under a single deadline. Each
 * overlapped request has to finish or be cancelled before its OVERLAPPED goes away, which shapes
 * most of the cleanup here.
 */
#include "vant/win32/status_pipe.hpp"

#include <cstdint>
#include <vector>

#include "vant/win32/home_state.hpp"

namespace vant {
namespace {

constexpr DWORD PIPE_BUFFER = 512;
constexpr std::size_t MAX_REPLY = 256;

// Returns the raw TOKEN_USER block. The SID it points to lies inside the same buffer, so a pointer
// from sid_of is good only while this vector lives.
std::optional<std::vector<unsigned char>> token_user(HANDLE process) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
  const UniqueHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::nullopt;
  return buffer;
}

PSID sid_of(std::vector<unsigned char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// Connects a listening instance; the event fires once a client is there.
// `connected` tells a client that was there already: no I/O is pending then,
// so the OVERLAPPED holds no result.
bool connect_instance(HANDLE pipe, OVERLAPPED& overlapped, bool& connected) {
  ::ResetEvent(overlapped.hEvent);
  connected = false;
  if (::ConnectNamedPipe(pipe, &overlapped)) {
    ::SetEvent(overlapped.hEvent);
    return true;
  }
  // A client may connect between the creation of the instance and this call. No request is pending
  // then, so nothing but the explicit SetEvent would signal the event.
  const DWORD error = ::GetLastError();
  if (error == ERROR_PIPE_CONNECTED) {
    connected = true;
    ::SetEvent(overlapped.hEvent);
    return true;
  }
  return error == ERROR_IO_PENDING;
}

}  // namespace

std::wstring status_pipe_name(const Home& home) {
  const FileIdentity& id = home.state().identity;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  // Server and client have to hash the same bytes in the same order or they miss each other. Each
  // word goes in lowest byte first: 0x01020304 feeds 04, 03, 02, 01.
  for (const DWORD word : {id.volume, id.index_high, id.index_low}) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (word >> shift) & 0xffu;
      hash *= 1099511628211ull;
    }
  }
  wchar_t hex[17];
  // Filled from the right with leading zeros, so the name has a fixed length: a hash of 0xab gives
  // fourteen zeros and then "ab".
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[i] = L"0123456789abcdef"[hash & 0xfu];
  hex[16] = L'\0';
  return std::wstring(L"\\\\.\\pipe\\vant-") + hex;
}

// Any failure to open the process or read a token counts as a different user.
bool same_user(DWORD pid) noexcept {
  const UniqueHandle other(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!other.valid()) return false;
  auto theirs = token_user(other.get());
  auto ours = token_user(::GetCurrentProcess());
  return theirs && ours && ::EqualSid(sid_of(*theirs), sid_of(*ours));
}

// Lives on the heap behind a unique_ptr because the system writes to `overlapped` while a connect
// is pending: moving a StatusServer leaves its address unchanged.
struct StatusServer::State {
  std::wstring name;
  UniqueHandle event;
  UniqueFileHandle pipe;
  OVERLAPPED overlapped{};
  bool connected = false;  // a client came before the connect was asked for

  bool connect() { return connect_instance(pipe.get(), overlapped, connected); }

  bool listen_next(bool first) {
    // With the first-instance flag, creation fails if the name already exists, so listen does not
    // join a pipe that another process is serving. Later instances omit it, since the name is then
    // normally still in use.
    const DWORD mode =
        PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    pipe.reset(::CreateNamedPipeW(name.c_str(), mode, PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                  PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER, PIPE_BUFFER, 0, nullptr));
    if (!pipe.valid()) return false;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
    return connect();
  }
};

StatusServer::StatusServer(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
StatusServer::StatusServer(StatusServer&&) noexcept = default;
StatusServer& StatusServer::operator=(StatusServer&&) noexcept = default;
StatusServer::~StatusServer() {
  // A moved-from server has no state. Otherwise the pending connect is cancelled and waited for,
  // so the system is done with `overlapped` before it is freed.
  if (state_ && state_->pipe.valid()) {
    ::CancelIo(state_->pipe.get());
    DWORD ignored = 0;
    ::GetOverlappedResult(state_->pipe.get(), &state_->overlapped, &ignored, TRUE);
  }
}

Outcome<StatusServer> StatusServer::listen(const Home& home) {
  auto state = std::make_unique<State>();
  state->name = status_pipe_name(home);
  state->event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!state->event.valid() || !state->listen_next(true)) {
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot create the status pipe",
                                      static_cast<int>(::GetLastError())));
  }
  return StatusServer(std::move(state));
}

// Takes ownership of `instance`, also on failure. Only the inherited instance is armed here;
// accept creates the later ones.
Outcome<StatusServer> StatusServer::adopt(const Home& home, HANDLE instance) {
  auto state = std::make_unique<State>();
  state->name = status_pipe_name(home);
  state->pipe.reset(instance);
  state->event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  state->overlapped.hEvent = state->event.get();
  if (!state->pipe.valid() || !state->event.valid() || !state->connect()) {
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot take over the status pipe",
                                      static_cast<int>(::GetLastError())));
  }
  return StatusServer(std::move(state));
}

// The returned handle is still owned by this server and must not be closed by the caller.
HANDLE StatusServer::share_listening() noexcept {
  const HANDLE pipe = state_->pipe.get();
  if (!state_->pipe.valid() || !::SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
    return nullptr;
  return pipe;
}

HANDLE StatusServer::event() const noexcept { return state_->event.get(); }

std::optional<UniqueFileHandle> StatusServer::accept() noexcept {
  while (true) {
    // No instance listens once creating the next one failed.
    if (!state_->pipe.valid()) return std::nullopt;
    DWORD ignored = 0;
    // Polls without waiting. ERROR_IO_INCOMPLETE means that the connect is still pending and no
    // client has come.
    if (!state_->connected &&
        !::GetOverlappedResult(state_->pipe.get(), &state_->overlapped, &ignored, FALSE)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return std::nullopt;
      // A client that came and went: listen afresh.
      if (!state_->listen_next(false)) return std::nullopt;
      continue;
    }
    // Released first, because listen_next resets `pipe` and would otherwise close the client's
    // connection.
    UniqueFileHandle connection(state_->pipe.release());
    // With no new instance the manual-reset event would stay signalled and make waiting callers
    // spin. The client already connected is still served.
    if (!state_->listen_next(false)) ::ResetEvent(state_->event.get());
    ULONG client = 0;
    // A client that fails the check is dropped when `connection` goes out of scope, and the loop
    // looks for the next one.
    if (::GetNamedPipeClientProcessId(connection.get(), &client) && same_user(client)) return connection;
  }
}

// The connection is closed by its destructor and not with DisconnectNamedPipe, which would discard
// bytes the client has not read yet. `line` and `overlapped` are locals, so the last call waits
// until the write has completed or been cancelled.
void answer(UniqueFileHandle connection, const StatusReply& reply) noexcept {
  const std::string line = format_reply(reply);
  OVERLAPPED overlapped{};
  const UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  overlapped.hEvent = done.get();
  DWORD written = 0;
  if (!::WriteFile(connection.get(), line.data(), static_cast<DWORD>(line.size()), nullptr, &overlapped) &&
      ::GetLastError() == ERROR_IO_PENDING) {
    // The line is far smaller than the pipe's buffer; this does not wait for the client.
    if (::WaitForSingleObject(done.get(), 1000) != WAIT_OBJECT_0) ::CancelIo(connection.get());
  }
  ::GetOverlappedResult(connection.get(), &overlapped, &written, TRUE);
}

// An empty optional means that no such pipe exists. A string is what the server sent, possibly
// empty if it closed without writing; everything else is a failure.
Outcome<std::optional<std::string>> ask_broker(const Home& home, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto left_ms = [&] {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped at 0, since -1 cast to DWORD would be 4294967295, which is INFINITE.
    return static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0));
  };
  const std::wstring name = status_pipe_name(home);
  UniqueFileHandle pipe;
  while (!pipe.valid()) {
    pipe.reset(
        ::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (pipe.valid()) break;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::optional<std::string>{};
    // Busy means that every instance is taken. After the wait the open is tried again from the
    // top, because another client may take the free instance first.
    if (error != ERROR_PIPE_BUSY) {
      return std::unexpected(
          os_failure(EXIT_NOT_RUNNING, "cannot connect to the status pipe", static_cast<int>(error)));
    }
    if (left_ms() == 0) return std::unexpected(no_answer(timeout));
    ::WaitNamedPipeW(name.c_str(), left_ms());
  }
  ULONG server = 0;
  // Checked before the first read, so no text from another user's process is returned as an
  // answer.
  if (!::GetNamedPipeServerProcessId(pipe.get(), &server) || !same_user(server)) {
    return std::unexpected(
        Failure{EXIT_NOT_RUNNING, "the status pipe of " + home.path() + " belongs to another user"});
  }

  const UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::string reply;
  char buffer[MAX_REPLY];
  while (reply.size() < MAX_REPLY) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.get();
    ::ResetEvent(done.get());
    DWORD length = 0;
    if (!::ReadFile(pipe.get(), buffer, sizeof buffer, nullptr, &overlapped)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
        return std::optional<std::string>(reply);
      if (error != ERROR_IO_PENDING) {
        return std::unexpected(
            os_failure(EXIT_NOT_RUNNING, "cannot read the daemon's answer", static_cast<int>(error)));
      }
      // On timeout the read is cancelled and waited for, because it may still write to `buffer`
      // and `overlapped` on this stack frame.
      if (::WaitForSingleObject(done.get(), left_ms()) != WAIT_OBJECT_0) {
        ::CancelIo(pipe.get());
        ::GetOverlappedResult(pipe.get(), &overlapped, &length, TRUE);
        break;
      }
    }
    if (!::GetOverlappedResult(pipe.get(), &overlapped, &length, TRUE)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED)
        return std::optional<std::string>(reply);
      return std::unexpected(
          os_failure(EXIT_NOT_RUNNING, "cannot read the daemon's answer", static_cast<int>(error)));
    }
    reply.append(buffer, length);
    // The answer is one line: its end is the end of the answer, whether or
    // not the server's end of the pipe is closed yet (an instance that the
    // broker handed to its stand-in may stay open a while after it).
    if (reply.find('\n') != std::string::npos) return std::optional<std::string>(reply);
  }
  // Reached when the time ran out or when at least MAX_REPLY bytes came without a newline.
  return std::unexpected(no_answer(timeout));
}

}  // namespace vant
