// The one reordering the runner does: a seeded shuffle of the test list that
// gives the same order for the same seed and names on every machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "runner/options/run_options.hpp"
#include "runner/select/select.hpp"

namespace runner {

// SipHash-1-3 with a zero key.
std::uint64_t siphash13(std::string_view bytes) noexcept;

// The seed of a run: `shuffle_seed` when given, else (with `shuffle`) the
// system time in nanoseconds since 1970, else none. Panics when the clock
// reads before 1970.
std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options);
// The same with the clock reading supplied by the caller.
std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options,
                                                 std::chrono::system_clock::time_point now);

// Permutes `tests` in place by the entries' names and the seed.
void shuffle_run_order(std::uint64_t seed, std::vector<RunEntry>& tests);

}  // namespace runner
