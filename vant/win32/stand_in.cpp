#include "vant/win32/stand_in.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "vant/backoff.hpp"
#include "vant/home_dir.hpp"
#include "vant/status_reply.hpp"
#include "vant/win32/home_state.hpp"
#include "vant/win32/spawn_self.hpp"
#include "vant/win32/status_pipe.hpp"

namespace vant {
namespace {

struct StandInOptions {
  std::optional<std::uint64_t> broker_handle;
  std::optional<std::uint64_t> pipe_handle;
  Pid broker = 0;
  Pid brain = 0;
  unsigned generation = 0;
  bool publish = true;
  bool await_probe = false;
};

// Flags stand alone; any other word consumes the next one as its value, and a repeated option
// keeps the last value. An unknown name leaves `parsed` false and is refused like a malformed
// number.
Outcome<StandInOptions> parse_options(std::span<const std::string> args) {
  StandInOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-breadcrumb") {
      options.publish = false;
      continue;
    }
    if (args[i] == "--await-probe") {
      options.await_probe = true;
      continue;
    }
    if (i + 1 == args.size())
      return std::unexpected(Failure{EXIT_USAGE, "stand-in: " + args[i] + " needs a value"});
    const std::string& value = args[i + 1];
    // The number has to fill the whole value: for "12x" from_chars succeeds but stops at the x, so
    // the end check refuses it.
    const auto parse = [&](auto& out) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
      return error == std::errc{} && end == value.data() + value.size();
    };
    std::uint64_t handle = 0;
    bool parsed = false;
    if (args[i] == "--broker-handle")
      parsed = parse(handle) && (options.broker_handle = handle).has_value();
    else if (args[i] == "--pipe-handle")
      parsed = parse(handle) && (options.pipe_handle = handle).has_value();
    else if (args[i] == "--broker")
      parsed = parse(options.broker);
    else if (args[i] == "--brain")
      parsed = parse(options.brain);
    else if (args[i] == "--generation")
      parsed = parse(options.generation);
    if (!parsed) return std::unexpected(Failure{EXIT_USAGE, "stand-in: bad option " + args[i] + " " + value});
    ++i;
  }
  if (!options.broker_handle || !options.pipe_handle)
    return std::unexpected(Failure{EXIT_USAGE,
                                   "stand-in: --broker-handle and --pipe-handle are required (started by the "
                                   "broker only)"});
  return options;
}

// An inherited handle has the same numeric value in the child as in the parent, which is why a
// plain number on the command line is enough.
HANDLE as_handle(std::uint64_t number) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
}

}  // namespace

Outcome<void> start_stand_in(const StandInPlan& plan) {
  HANDLE self = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                         SYNCHRONIZE, TRUE, 0)) {
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot watch the broker", static_cast<int>(::GetLastError())));
  }
  const UniqueHandle broker(self);
  // The listening instance of the status pipe goes to the stand-in, so a
  // probe that connects while the broker exits is answered by the
  // stand-in: the answer has no gap, as with the inherited socket on POSIX.
  const HANDLE listening = plan.server.share_listening();
  if (listening == nullptr) {
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot hand over the status pipe",
                                      static_cast<int>(::GetLastError())));
  }
  std::vector<std::string> args{
      "daemon",          "stand-in",
      "--broker-handle", std::to_string(reinterpret_cast<std::uintptr_t>(self)),
      "--pipe-handle",   std::to_string(reinterpret_cast<std::uintptr_t>(listening)),
      "--broker",        std::to_string(current_pid()),
      "--brain",         std::to_string(plan.brain),
      "--generation",    std::to_string(plan.generation)};
  if (!plan.publish) args.emplace_back("--no-breadcrumb");
  if (plan.await_probe) args.emplace_back("--await-probe");
  // `broker` closes this process's duplicate on return, while the pipe instance stays owned by
  // plan.server; the child's inherited copies do not depend on either.
  auto stand_in = spawn_self(args, "the stand-in");
  if (!stand_in) return std::unexpected(stand_in.error());
  ::ResumeThread(stand_in->thread.get());
  return {};
}

int stand_in_main(std::span<const std::string> args) {
  auto options = parse_options(args);
  if (!options) return report(options.error());
  // Both inherited handles get an owner before anything can return early; the pipe's ownership
  // later passes to the server through release().
  UniqueHandle broker(as_handle(*options->broker_handle));
  UniqueFileHandle listening(as_handle(*options->pipe_handle));
  auto home = Home::open_existing();
  if (!home || !*home) return EXIT_OK;  // the home went away with the broker

  // The broker's listening instance of the status pipe, inherited: a probe
  // that connects meanwhile waits for the answer given below.
  ::WaitForSingleObject(broker.get(), INFINITE);
  broker.reset();
  auto server = StatusServer::adopt(**home, listening.release());
  if (!server) return report(server.error());
  // Reports the broker's pid although that process has ended by now; the brain's pid becomes 0
  // once the brain is ending.
  const auto answer_running = [&](UniqueFileHandle connection) {
    const Pid brain = process_is_ending(options->brain) ? 0 : options->brain;
    answer(std::move(connection), StatusReply{true, options->broker, brain});
  };
  // Yields an exit status: a failure to write or to publish is reported, and its code becomes the
  // result of stand_in_main.
  const auto publish = [&] {
    auto temp =
        write_temp_file(**home, BREADCRUMB_NAME, breadcrumb_json(options->brain, options->generation));
    if (!temp) return report(temp.error());
    if (auto published = publish_file(**home, *temp, BREADCRUMB_NAME); !published)
      return report(published.error());
    return EXIT_OK;
  };
  // Without a breadcrumb to publish: answers until the home is removed.
  if (!options->publish) {
    while (!(*home)->gone()) {
      // The bounded wait lets the loop notice a removed home even when no client ever comes. One
      // signal may stand for several clients, so accept is called until it has none left.
      if (::WaitForSingleObject(server->event(), static_cast<DWORD>(HOME_CHECK.count())) != WAIT_OBJECT_0)
        continue;
      while (auto connection = server->accept()) answer_running(std::move(*connection));
    }
    return EXIT_OK;
  }
  // The breadcrumb goes out with the first probe, while that probe waits
  // for its answer, or once the hold has passed (stand_in.hpp); then the
  // stand-in leaves, and the status pipe with it.
  const auto publish_at = Clock::now() + stand_in_hold(options->await_probe);
  while (!(*home)->gone()) {
    // Rounded up, so a remainder below a millisecond does not become a busy loop of zero waits:
    // 2.3 ms left waits 3 ms. The clamp turns a deadline already passed into 0 and caps a long
    // hold at HOME_CHECK, so the home is still checked in between.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(publish_at - Clock::now());
    const auto wait = std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(HOME_CHECK));
    if (::WaitForSingleObject(server->event(), static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0) {
      // The event can fire without a usable client, for example one of another user; the loop then
      // falls through to the deadline test.
      if (auto connection = server->accept()) {
        // Published before the answer, so a prober that has its reply finds the breadcrumb already
        // in place if publishing succeeded. The reply goes out even if it failed.
        const int status = publish();
        answer_running(std::move(*connection));
        return status;
      }
    }
    if (Clock::now() >= publish_at) return publish();
  }
  return EXIT_OK;
}

}  // namespace vant
