#include "vant/brain.hpp"

#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "vant/broker_link.hpp"
#include "vant/fault_set.hpp"
#include "vant/home_dir.hpp"
#include "vant/process_id.hpp"
#include "vant/session_worker.hpp"
#include "vant/vant_error.hpp"

namespace vant {
namespace {

struct BrainOptions {
  std::optional<std::uint64_t> home;
  std::optional<std::uint64_t> notify;
  unsigned generation = 0;
  bool write_breadcrumb = true;
  bool publish_breadcrumb = true;  // false for the standby
};

template <class Number>
bool parse_number(const std::string& text, Number& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

Outcome<BrainOptions> parse_options(std::span<const std::string> args) {
  BrainOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--no-breadcrumb") {
      options.write_breadcrumb = false;
      continue;
    }
    if (name == "--standby") {
      options.publish_breadcrumb = false;
      continue;
    }
    if (i + 1 == args.size())
      return std::unexpected(Failure{EXIT_USAGE, "brain: " + name + " needs a value"});
    const std::string& value = args[++i];
    bool parsed = false;
    std::uint64_t number = 0;
    if (name == "--home-fd")
      parsed = parse_number(value, number) && (options.home = number).has_value();
    else if (name == "--notify-fd")
      parsed = parse_number(value, number) && (options.notify = number).has_value();
    else if (name == "--generation")
      parsed = parse_number(value, options.generation);
    else
      return std::unexpected(Failure{EXIT_USAGE, "brain: unknown option " + name});
    if (!parsed) return std::unexpected(Failure{EXIT_USAGE, "brain: bad value for " + name + ": " + value});
  }
  if (!options.home || !options.notify) {
    return std::unexpected(
        Failure{EXIT_USAGE, "brain: --home-fd and --notify-fd are required (started by the broker only)"});
  }
  return options;
}

}  // namespace

int brain_main(std::span<const std::string> args) {
  auto options = parse_options(args);
  if (!options) return report(options.error());
  BrokerLink broker(*options->notify);
  auto home = Home::adopt(*options->home);
  if (!home) return report(home.error());

  const Pid self = current_pid();
  if (options->write_breadcrumb) {
    // A home removed under a brain that was just starting is the normal end
    // of an abandoned daemon, not an error worth a line on the suite's stderr.
    auto temp = write_temp_file(*home, BREADCRUMB_NAME, breadcrumb_json(self, options->generation));
    if (!temp) return home->gone() ? EXIT_OK : report(temp.error());
    // The standby's file stays as it is until the broker promotes it.
    if (options->publish_breadcrumb) {
      if (auto published = publish_file(*home, *temp, BREADCRUMB_NAME); !published) {
        return home->gone() ? EXIT_OK : report(published.error());
      }
    }
  }
  // Tell the broker this brain is up; the pid lets it ignore a message from
  // a brain it has already buried.
  broker.send_and_close(std::to_string(self) + "\n");

  // The faults were checked by the broker that started this brain; an
  // unreadable VANT_FAULT here means none.
  const FaultSet faults = FaultSet::from_environment().value_or(FaultSet{});
  if (faults.has(Fault::brain_session_worker)) start_session_worker(WorkerEnvironment::inherited);
  if (faults.has(Fault::brain_own_env_worker)) start_session_worker(WorkerEnvironment::own);
  if (faults.has(Fault::brain_outlives_broker_kill) || faults.has(Fault::instant_respawn)) {
    // Outlives a broker killed outright and the removal of its home, as a
    // brain under a supervisor that does not take its brains along does;
    // ends by itself after a while.
    std::this_thread::sleep_for(ORPHAN_LIFETIME);
    return EXIT_OK;
  }
  // Idle until the home disappears: a brain that outlives its broker (only
  // under the broker-exit faults) must not linger.
  while (!home->gone()) std::this_thread::sleep_for(HOME_CHECK);
  return EXIT_OK;
}

}  // namespace vant
