// The cost of one child start as the suite makes it: this program started
// again through spawn() with standard output and error piped, read to the end
// of its output, then waited for. Measured with each creation flag the
// programs use: none, CREATE_NO_WINDOW (what the suite gives the daemon and
// its status probes; on Windows the child gets a console host of its own) and
// DETACHED_PROCESS (no console at all). The child writes the steady clock's
// time as its last act, so the report also shows how long after that write
// the end of output arrived: a console host holding the pipe's write end
// shows up there.
// Usage: bench_process_start [ITERATIONS] (default 20).
// Prints one line per flag: "<flag> starts <N> median_ms <total> eof_after_last_write_ms <lag>".
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/executable_path.hpp"
#include "platform/machinery/spawn.hpp"
#include "platform/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view CHILD_ARG = "--child";
constexpr int DEFAULT_ITERATIONS = 20;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Sample {
  double total_ms;
  double eof_lag_ms;
};

// One start: spawn, read to the end of output, wait. Nothing on failure.
std::optional<Sample> one_start(const std::string& self, std::uint32_t flags) {
  platform::Command command;
  command.program = self;
  command.args = {std::string(CHILD_ARG)};
  command.stdin_mode = platform::StdinMode::empty;
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;
  command.creation_flags = flags;
  const std::int64_t started = now_ns();
  auto child = platform::spawn(command);
  if (!child) return std::nullopt;
  auto output = child->read_output();
  const std::int64_t eof = now_ns();
  auto status = child->wait();
  const std::int64_t ended = now_ns();
  if (!output || !status || !status->success()) return std::nullopt;
  std::int64_t last_write = 0;
  const std::string& text = output->stdout_bytes;
  if (std::from_chars(text.data(), text.data() + text.size(), last_write).ec != std::errc{})
    return std::nullopt;
  return Sample{static_cast<double>(ended - started) / 1e6, static_cast<double>(eof - last_write) / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == CHILD_ARG) {
    std::printf("%lld\n", static_cast<long long>(now_ns()));
    return 0;
  }
  int iterations = DEFAULT_ITERATIONS;
  if (argc == 2) {
    const std::string_view text(argv[1]);
    if (std::from_chars(text.data(), text.data() + text.size(), iterations).ec != std::errc{} ||
        iterations < 1) {
      std::fprintf(stderr, "usage: %s [ITERATIONS]\n", argv[0]);
      return 2;
    }
  }
  auto self = platform::current_executable();
  if (!self) {
    std::fprintf(stderr, "error: cannot find this program: %s\n", self.error().render().c_str());
    return 1;
  }
  const struct {
    const char* name;
    std::uint32_t flags;
  } rows[] = {{"no_flag", 0},
              {"create_no_window", platform::CREATE_NO_WINDOW_FLAG},
              {"detached_process", platform::DETACHED_PROCESS_FLAG}};
  // Rounds interleave the flags, so a noisy stretch of the machine hits each.
  std::vector<Sample> samples[std::size(rows)];
  for (int i = 0; i < iterations; ++i) {
    for (std::size_t row = 0; row < std::size(rows); ++row) {
      auto sample = one_start(*self, rows[row].flags);
      if (!sample) {
        std::fprintf(stderr, "error: a start with %s failed\n", rows[row].name);
        return 1;
      }
      samples[row].push_back(*sample);
    }
  }
  for (std::size_t row = 0; row < std::size(rows); ++row) {
    std::vector<double> totals, lags;
    for (const auto& s : samples[row]) {
      totals.push_back(s.total_ms);
      lags.push_back(s.eof_lag_ms);
    }
    std::printf("%s starts %d median_ms %.1f eof_after_last_write_ms %.1f\n", rows[row].name, iterations,
                median(totals), median(lags));
  }
  return 0;
}
