// How fast the bundled vant daemon announces its brain: from the start of
// `vant daemon run` to the first brain.ready, and from the return of the kill
// of the brain to a breadcrumb naming a fresh brain. Median of 20 of each.
// Usage: bench_vant_respawn [path to vant] (default: vant beside this program).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ROUNDS = 20;
constexpr auto GIVE_UP = 5s;

// The "pid" of the breadcrumb, read with a plain scan: the bench must not
// spend its time in a JSON parser.
std::optional<std::uint32_t> breadcrumb_pid(const std::string& path) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto key = text.find("\"pid\":");
  if (key == std::string::npos) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(text.substr(key + 6)));
}

std::optional<Clock::duration> wait_for_pid_other_than(const std::string& path, std::optional<std::uint32_t> old,
                                                       Clock::time_point since, std::uint32_t& found) {
  while (Clock::now() - since < GIVE_UP) {
    if (const auto pid = breadcrumb_pid(path); pid && pid != old) {
      found = *pid;
      return Clock::now() - since;
    }
    std::this_thread::sleep_for(200us);
  }
  return std::nullopt;
}

double median_ms(std::vector<Clock::duration> samples) {
  std::sort(samples.begin(), samples.end());
  return std::chrono::duration<double, std::milli>(samples[samples.size() / 2]).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto self = platform::current_executable();
  std::string vant = argc > 1 ? argv[1] : self ? self->substr(0, self->rfind('/')) + "/vant" : "vant";
  std::vector<Clock::duration> ready;
  std::vector<Clock::duration> respawn;
  for (int round = 0; round < ROUNDS; ++round) {
    auto home = platform::TempDir::create();
    if (!home) return std::fprintf(stderr, "temp dir: %s\n", home.error().render().c_str()), 1;
    const std::string breadcrumb = home->path() + "/brain.ready";
    const auto start = Clock::now();
    auto broker = platform::spawn({vant, {"daemon", "run"}, {{"VANT_HOME", home->path()}}});
    if (!broker) return std::fprintf(stderr, "spawn: %s\n", broker.error().render().c_str()), 1;
    std::uint32_t first = 0;
    const auto up = wait_for_pid_other_than(breadcrumb, std::nullopt, start, first);
    std::uint32_t second = 0;
    std::optional<Clock::duration> again;
    if (up) {
      platform::Command kill_brain;
      kill_brain.program = "/bin/kill";
      kill_brain.args = {"-KILL", std::to_string(first)};
      auto kill = platform::run_to_completion(kill_brain);
      if (kill && kill->status.success()) again = wait_for_pid_other_than(breadcrumb, first, Clock::now(), second);
    }
    (void)broker->terminate();
    (void)broker->wait();
    if (!up || !again) return std::fprintf(stderr, "round %d: no brain within 5 s\n", round), 1;
    ready.push_back(*up);
    respawn.push_back(*again);
  }
  std::printf("vant brain ready after start: median %.2f ms (%d rounds)\n", median_ms(ready), ROUNDS);
  std::printf("vant brain respawn after kill: median %.2f ms (%d rounds)\n", median_ms(respawn), ROUNDS);
  return 0;
}
