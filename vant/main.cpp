// `vant`: the daemon stand-in the brain-split suite drives. Commands:
// `vant daemon run` (the broker), `vant daemon status`, and the internal
// `vant daemon brain` and (Windows) `vant daemon stand-in` that the broker
// starts, and `vant daemon worker` that a brain starts under a fault.

#include <span>
#include <string>
#include <vector>

#include "platform/std_streams.hpp"
#include "vant/brain.hpp"
#include "vant/broker.hpp"
#include "vant/fault_set.hpp"
#include "vant/session_worker.hpp"
#include "vant/stand_in.hpp"
#include "vant/status_client.hpp"
#include "vant/std_streams.hpp"
#include "vant/vant_error.hpp"

namespace {

constexpr std::string_view USAGE = "usage: vant daemon run | vant daemon status\n";

int usage(void (*write)(std::string_view) noexcept, int status) {
  write(USAGE);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no descriptor of the daemon's own (the home,
  // the lock, a socket) may land on a closed standard stream.
  platform::occupy_closed_standard_streams();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help"))
    return usage(vant::write_stdout, vant::EXIT_OK);
  if (args.size() < 2 || args[0] != "daemon") return usage(vant::write_stderr, vant::EXIT_USAGE);

  const std::string& command = args[1];
  const auto rest = std::span(args).subspan(2);
  if (command == "brain") return vant::brain_main(rest);
  if (command == "stand-in") return vant::stand_in_main(rest);
  if (command == "worker") return vant::worker_main(rest);
  if ((command != "run" && command != "status") || !rest.empty())
    return usage(vant::write_stderr, vant::EXIT_USAGE);

  auto faults = vant::FaultSet::from_environment();
  if (!faults) return vant::report(faults.error());
  return command == "run" ? vant::broker_main(*faults) : vant::status_main(*faults);
}
