// Wall time of each brain-split scenario against the bundled daemon: runs
// each one a number of times (default 10, or the first argument) and prints
// the median, minimum and maximum in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "runner/core/panic.hpp"
#include "suite/brain_split.hpp"

namespace {

// A body reports failure by throwing runner::Panic; a normal return counts as one timed run.
struct Scenario {
  const char* name;
  void (*body)();
};

// Sorts its own copy, so the caller's order stays as it was. Needs at least one sample: 4, 1, 3, 2
// gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi yields 0 for text that is not a number, so "abc" or "0" still means one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const Scenario scenarios[] = {
      {"seed_anchor_survives_brain_cycle", brain_split::seed_anchor_survives_brain_cycle},
      {"broker_survives_brain_kill_and_respawns_it", brain_split::broker_survives_brain_kill_and_respawns_it},
  };
  int status = 0;
  for (const auto& scenario : scenarios) {
    std::vector<double> samples;
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      try {
        scenario.body();
      } catch (const runner::Panic& panic) {
        std::fprintf(stderr, "%s failed: %s\n", scenario.name, panic.message().c_str());
        status = 1;
        // Ends this scenario only: the failed run adds no sample, earlier ones are still reported,
        // and the next scenario runs.
        break;
      }
      samples.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Without a sample, the iterators dereferenced below would be end iterators.
    if (samples.empty()) continue;
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    std::printf("%-44s runs %2zu  median %7.1f ms  min %7.1f ms  max %7.1f ms\n", scenario.name,
                samples.size(), median(samples), *low, *high);
  }
  return status;
}
