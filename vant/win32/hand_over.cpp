/*
 * Runs a short-lived process that takes over a home's status pipe from a broker that is exiting.
 * It parses its options, opens the home, and blocks on the broker's handle before it listens on
 * the pipe itself. Unless told not to, it then publishes the breadcrumb through a temp file. It
 * ends after one accepted probe, or as soon as it finds the home gone.
 */
#include "vant/hand_over.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "vant/home_dir.hpp"
#include "vant/status_reply.hpp"
#include "vant/win32/owned_handle.hpp"
#include "vant/win32/status_pipe.hpp"

namespace vant {
namespace {

// Bounds how long a vanished home goes unnoticed while no probe arrives.
constexpr DWORD HOME_CHECK_MS = 250;

struct StandInOptions {
  std::optional<std::uint64_t> broker_handle;
  Pid broker = 0;
  Pid brain = 0;
  unsigned generation = 0;
  bool publish = true;
};

Outcome<StandInOptions> parse_options(std::span<const std::string> args) {
  StandInOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-breadcrumb") {
      options.publish = false;
      continue;
    }
    if (i + 1 == args.size())
      return std::unexpected(Failure{EXIT_USAGE, "stand-in: " + args[i] + " needs a value"});
    const std::string& value = args[i + 1];
    // Accepts only a decimal number that fits the target and runs to the last character: "12x"
    // stops at the x and fails, as does an empty value.
    const auto parse = [&](auto& out) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
      return error == std::errc{} && end == value.data() + value.size();
    };
    std::uint64_t handle = 0;
    // Stays false for an unknown option, which is then reported like a bad value.
    bool parsed = false;
    if (args[i] == "--broker-handle")
      parsed = parse(handle) && (options.broker_handle = handle).has_value();
    else if (args[i] == "--broker")
      parsed = parse(options.broker);
    else if (args[i] == "--brain")
      parsed = parse(options.brain);
    else if (args[i] == "--generation")
      parsed = parse(options.generation);
    if (!parsed) return std::unexpected(Failure{EXIT_USAGE, "stand-in: bad option " + args[i] + " " + value});
    // Steps over the value; the loop's own increment steps over the option.
    ++i;
  }
  if (!options.broker_handle)
    return std::unexpected(
        Failure{EXIT_USAGE, "stand-in: --broker-handle is required (started by the broker only)"});
  return options;
}

}  // namespace

int stand_in_main(std::span<const std::string> args) {
  auto options = parse_options(args);
  if (!options) return report(options.error());
  // Owned from here on, so every return below closes it.
  const OwnedHandle broker(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(*options->broker_handle)));
  auto home = Home::open_existing();
  if (!home || !*home) return EXIT_OK;  // the home went away with the broker

  // Waits until the broker has exited: its status pipe is gone with it.
  ::WaitForSingleObject(broker.get(), INFINITE);
  auto server = StatusServer::listen(**home);
  if (!server) return report(server.error());
  if (options->publish) {
    // Published only once the pipe is listening, so a reader of the new breadcrumb can already
    // probe it.
    auto temp =
        write_temp_file(**home, BREADCRUMB_NAME, breadcrumb_json(options->brain, options->generation));
    if (!temp) return report(temp.error());
    if (auto published = publish_file(**home, *temp, BREADCRUMB_NAME); !published)
      return report(published.error());
  }
  // Windows shows no opens of the breadcrumb, so its first reader cannot be
  // seen: the stand-in ends after the first probe that came after the
  // publication instead.
  const StatusReply reply{true, options->broker, options->brain};
  while (!(*home)->gone()) {
    if (::WaitForSingleObject(server->event(), HOME_CHECK_MS) != WAIT_OBJECT_0) continue;
    if (auto connection = server->accept()) {
      // The brain is checked again at answer time, since it may have ended during the wait; it is
      // then reported as 0.
      answer(std::move(*connection),
             StatusReply{reply.running, reply.broker, process_is_ending(reply.brain) ? 0 : reply.brain});
      break;
    }
  }
  return EXIT_OK;
}

}  // namespace vant
