// Seed choice and the seeded shuffle. The hash is SipHash-1-3 with a zero
// key so an order can be reproduced from a printed seed on any machine.
#include "runner/select/shuffle.hpp"

#include <bit>
#include <string>
#include <utility>

#include "runner/core/panic.hpp"

namespace runner {

namespace {

// Four words of running hash state, changed only by round() and compress(). Unsigned addition
// wraps modulo 2^64, which the mixing relies on.
struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // The block goes into v3 before the round and into v0 after it; moving either step changes every
  // hash, and with it the order a printed seed gives.
  void compress(std::uint64_t block) noexcept {
    v3 ^= block;
    round();
    v0 ^= block;
  }
};

// Builds the value by shifts, so the host's byte order has no effect: bytes 01 02 give 0x0201.
// `count` must not exceed 8, and 0 reads nothing and gives 0.
std::uint64_t load_le(const unsigned char* bytes, std::size_t count) noexcept {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

void append_u64le(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Depends on the order of the entries as well as their names. The 0xFF after each name keeps UTF-8
// names apart, since that byte never occurs in UTF-8: "ab", "c" and "a", "bc" feed different
// bytes.
std::uint64_t name_list_hash(const std::vector<RunEntry>& tests) {
  std::string bytes;
  append_u64le(bytes, tests.size());
  for (const RunEntry& entry : tests) {
    append_u64le(bytes, 2);
    bytes += entry.test.name.text;
    bytes.push_back(static_cast<char>(0xFF));
    append_u64le(bytes, 0);
  }
  return siphash13(bytes);
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) noexcept {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // For 11 bytes `whole` is 8, leaving a tail of 3. The tail is at most 7 bytes, so it never
  // overlaps the length byte; with no tail the final block is still compressed.
  const std::size_t whole = size - size % 8;
  SipState state;
  for (std::size_t at = 0; at < whole; at += 8) state.compress(load_le(data + at, 8));
  // The last block carries the low byte of the length in its top byte.
  state.compress(load_le(data + whole, size - whole) | (std::uint64_t{size} << 56));
  state.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) state.round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options) {
  return choose_shuffle_seed(options, std::chrono::system_clock::now());
}

std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options,
                                                 std::chrono::system_clock::time_point now) {
  if (options.shuffle_seed) return options.shuffle_seed;
  if (!options.shuffle) return std::nullopt;
  const auto since_epoch = now.time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) {
    const auto early = std::chrono::duration_cast<std::chrono::nanoseconds>(-since_epoch);
    panic("Failed to get system time: the system clock reads " + std::to_string(early.count()) +
          " ns before 1970-01-01 00:00:00 UTC");
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // Only the part below one second: 1.5 s splits into 1 and 500,000,000.
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  // Unsigned arithmetic keeps the low 64 bits of the product.
  return static_cast<std::uint64_t>(seconds.count()) * 1'000'000'000ULL +
         static_cast<std::uint64_t>(nanos.count());
}

// A Fisher-Yates shuffle. The names are hashed before the first swap, because swapping changes the
// hash; each step then hashes the previous state with it to get the next draw.
void shuffle_run_order(std::uint64_t seed, std::vector<RunEntry>& tests) {
  const std::uint64_t list_hash = name_list_hash(tests);
  const std::size_t n = tests.size();
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < n; ++i) {
    std::string block;
    append_u64le(block, state);
    append_u64le(block, list_hash);
    state = siphash13(block);
    // `j` falls in [i, n - 1]: with n = 5, i = 2 and a remainder of 1, it is 3. The divisor is at
    // least 1 because i < n.
    const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    std::swap(tests[i], tests[j]);
  }
}

}  // namespace runner
