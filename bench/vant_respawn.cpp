// How fast the bundled vant daemon announces its brain: from the start of
// `vant daemon run` to the first brain.ready, and after a kill of the brain
// whether the very first read of brain.ready already names a fresh brain; the
// suite pays a 50 ms poll for every time it does not. Two killers, each run
// to completion as the suite runs taskkill: the bundled taskkill /F /T, which
// stops the tree before it kills it, and kill -KILL, which only kills (the
// daemon learns of nothing before the death). Kills are spaced past the
// supervisor's fast-death window, so no crash-loop back-off interferes.
// Usage: bench_vant_respawn [path to vant [kills]] (default: the vant beside
// this program, 100 kills per killer).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int STARTS = 20;
constexpr auto GIVE_UP = 5s;
// Longer than the supervisor's fast-death window (100 ms).
constexpr auto KILL_SPACING = 120ms;

// The "pid" of the breadcrumb, read with a plain scan: the bench must not
// spend its time in a JSON parser.
std::optional<std::uint32_t> breadcrumb_pid(const std::string& path) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto key = text.find("\"pid\":");
  if (key == std::string::npos) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(text.substr(key + 6)));
}

std::optional<Clock::duration> wait_for_pid_other_than(const std::string& path,
                                                       std::optional<std::uint32_t> old,
                                                       Clock::time_point since, std::uint32_t& found) {
  while (Clock::now() - since < GIVE_UP) {
    if (const auto pid = breadcrumb_pid(path); pid && pid != old) {
      found = *pid;
      return Clock::now() - since;
    }
    std::this_thread::sleep_for(100us);
  }
  return std::nullopt;
}

double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

struct Samples {
  std::vector<Clock::duration> values;
  void print(const char* what) {
    std::sort(values.begin(), values.end());
    std::printf("%s: median %.3f ms, 90th %.3f ms, max %.3f ms (%zu)\n", what, ms(values[values.size() / 2]),
                ms(values[values.size() * 9 / 10]), ms(values.back()), values.size());
  }
};

class Broker {
 public:
  Broker(const std::string& vant, const platform::TempDir& home)
      : child_(platform::spawn({vant, {"daemon", "run"}, {{"VANT_HOME", home.path()}, {"VANT_FAULT", ""}}})) {
  }
  ~Broker() {
    if (!child_) return;
    (void)child_->terminate();
    (void)child_->wait();
  }
  bool started() const { return child_.has_value(); }

 private:
  platform::Result<platform::Child> child_;
};

struct Killer {
  const char* name;
  std::string program;
  std::vector<std::string> args;  // the pid is appended, or put in place of "{}"
};

bool run_killer(const Killer& killer, std::uint32_t pid) {
  platform::Command command;
  command.program = killer.program;
  for (const auto& arg : killer.args) command.args.push_back(arg == "{}" ? std::to_string(pid) : arg);
  command.creation_flags = platform::CREATE_NO_WINDOW_FLAG;
  const auto result = platform::run_to_completion(command);
  return result && result->status.success();
}

// Kills the brain `kills` times in a row; prints how often the first read
// after the killer's return found the fresh brain, and the time from that
// return to a fresh breadcrumb (0 when the first read found it).
int respawns(const std::string& vant, const Killer& killer, int kills) {
  auto home = platform::TempDir::create();
  if (!home) return std::fprintf(stderr, "temp dir: %s\n", home.error().render().c_str()), 1;
  const std::string breadcrumb = home->path() + "/brain.ready";
  Broker broker(vant, *home);
  std::uint32_t brain = 0;
  if (!broker.started() || !wait_for_pid_other_than(breadcrumb, std::nullopt, Clock::now(), brain)) {
    return std::fprintf(stderr, "no first brain within 5 s\n"), 1;
  }
  int first_read_fresh = 0;
  Samples respawn;
  for (int kill = 0; kill < kills; ++kill) {
    std::this_thread::sleep_for(KILL_SPACING);
    if (!run_killer(killer, brain)) return std::fprintf(stderr, "kill %d: %s failed\n", kill, killer.name), 1;
    const auto killed = Clock::now();
    const auto at_once = breadcrumb_pid(breadcrumb);
    if (at_once && *at_once != brain) {
      ++first_read_fresh;
      respawn.values.push_back(Clock::duration::zero());
      brain = *at_once;
      continue;
    }
    const auto again = wait_for_pid_other_than(breadcrumb, brain, killed, brain);
    if (!again) return std::fprintf(stderr, "kill %d: no fresh brain within 5 s\n", kill), 1;
    respawn.values.push_back(*again);
  }
  std::printf("%s: fresh brain at the first read after the killer returned: %d of %d\n", killer.name,
              first_read_fresh, kills);
  respawn.print((std::string(killer.name) + ": killer's return to a fresh brain.ready").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto self = platform::current_executable();
  const std::string dir = self ? self->substr(0, self->rfind('/')) : ".";
  const std::string vant = argc > 1 ? argv[1] : dir + "/vant";
  const int kills = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  const std::string taskkill = dir + "/taskkill";

  Samples ready;
  for (int round = 0; round < STARTS; ++round) {
    auto home = platform::TempDir::create();
    if (!home) return std::fprintf(stderr, "temp dir: %s\n", home.error().render().c_str()), 1;
    const auto start = Clock::now();
    Broker broker(vant, *home);
    std::uint32_t first = 0;
    const auto up = wait_for_pid_other_than(home->path() + "/brain.ready", std::nullopt, start, first);
    if (!broker.started() || !up) return std::fprintf(stderr, "start %d: no brain within 5 s\n", round), 1;
    ready.values.push_back(*up);
  }

  ready.print("first brain.ready after the start of vant daemon run");
  const Killer killers[] = {{"taskkill /F /T", taskkill, {"/PID", "{}", "/F", "/T"}},
                            {"kill -KILL", "/bin/kill", {"-KILL", "{}"}}};
  for (const auto& killer : killers) {
    if (const int status = respawns(vant, killer, kills); status != 0) return status;
  }
  return 0;
}
