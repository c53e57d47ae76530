/*
 * Asks the broker once and turns the outcome into one line on standard output and an exit status.
 * An absent home, a failed exchange, an unreadable reply and a "not-running" reply end in the same
 * line and status 3; a home that fails to open returns its own status.
 */
#include "vant/status_client.hpp"

#include <string>

#include "vant/home_dir.hpp"
#include "vant/status_reply.hpp"
#include "vant/std_streams.hpp"

namespace vant {
namespace {

int not_running() {
  write_stdout("daemon: not running\n");
  return EXIT_NOT_RUNNING;
}

}  // namespace

int status_main(const FaultSet& faults) {
  auto home = Home::open_existing();
  if (!home) return report(home.error());
  if (faults.has(Fault::status_always_running)) {
    write_stdout("daemon: running\n");
    return EXIT_OK;
  }
  if (!*home) return not_running();

  const auto timeout = faults.has(Fault::status_hang_after_brain_death) ? STATUS_HANG_LIMIT : STATUS_TIMEOUT;
  const auto text = ask_broker(**home, timeout);
  // The reason goes to standard error but its status is dropped: the command still returns 3.
  if (!text) {
    report(text.error());
    return not_running();
  }
  if (!*text) return not_running();
  const auto reply = parse_reply(**text);
  if (!reply || !reply->running) return not_running();
  const std::string brain = reply->brain != 0 ? "brain " + std::to_string(reply->brain) : "no brain";
  write_stdout("daemon: running (broker " + std::to_string(reply->broker) + ", " + brain + ")\n");
  return EXIT_OK;
}

}  // namespace vant
