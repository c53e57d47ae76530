#include "vant/brain.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "vant/home_dir.hpp"
#include "vant/owned_fd.hpp"
#include "vant/vant_error.hpp"

namespace vant {
namespace {

// How often an idle brain checks that its home still exists. A brain that
// outlives its broker (only under the broker-exit faults) must not linger.
constexpr int HOME_CHECK_MS = 250;

struct BrainOptions {
  int home_fd = -1;
  int notify_fd = -1;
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
    if (name == "--home-fd")
      parsed = parse_number(value, options.home_fd) && options.home_fd >= 0;
    else if (name == "--notify-fd")
      parsed = parse_number(value, options.notify_fd) && options.notify_fd >= 0;
    else if (name == "--generation")
      parsed = parse_number(value, options.generation);
    else
      return std::unexpected(Failure{EXIT_USAGE, "brain: unknown option " + name});
    if (!parsed) return std::unexpected(Failure{EXIT_USAGE, "brain: bad value for " + name + ": " + value});
  }
  if (options.home_fd < 0 || options.notify_fd < 0) {
    return std::unexpected(
        Failure{EXIT_USAGE, "brain: --home-fd and --notify-fd are required (started by the broker only)"});
  }
  return options;
}

}  // namespace

int brain_main(std::span<const std::string> args) {
  auto options = parse_options(args);
  if (!options) return report(options.error());
  OwnedFd notify(options->notify_fd);
  auto home = Home::adopt(OwnedFd(options->home_fd));
  if (!home) return report(home.error());

  const pid_t self = ::getpid();
  if (options->write_breadcrumb) {
    // A home removed under a brain that was just starting is the normal end
    // of an abandoned daemon, not an error worth a line on the suite's stderr.
    auto temp = write_temp_file(home->dir(), BREADCRUMB_NAME, breadcrumb_json(self, options->generation));
    if (!temp) return home->gone() ? EXIT_OK : report(temp.error());
    // The standby's file stays as it is until the broker promotes it.
    if (options->publish_breadcrumb) {
      if (auto published = publish_file(home->dir(), *temp, BREADCRUMB_NAME); !published) {
        return home->gone() ? EXIT_OK : report(published.error());
      }
    }
  }
  // Tell the broker this brain is up; the pid lets it ignore a message from
  // a brain it has already buried.
  const std::string message = std::to_string(self) + "\n";
  [[maybe_unused]] auto written = ::write(notify.get(), message.data(), message.size());
  notify.reset();

  while (!home->gone()) {
    ::poll(nullptr, 0, HOME_CHECK_MS);
  }
  return EXIT_OK;
}

}  // namespace vant
