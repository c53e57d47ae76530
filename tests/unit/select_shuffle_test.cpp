// SipHash-1-3 against vectors from an independent reference script, the
// seeded shuffle's worked orders, and the choice of seed.
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/core/panic.hpp"
#include "runner/select/shuffle.hpp"

namespace runner {
namespace {

// Checks siphash13 against a file of vectors, shuffle_run_order against fixed orders, and
// choose_shuffle_seed against given clock times. The hash test turns each input into bytes with
// from_hex, which takes two digits per byte and drops an odd last digit. The shuffle tests number
// their names with entries(), shuffle in place and read the order back through names_of() or the
// ids. The time is passed in, so no expected seed depends on when the tests run.
std::string from_hex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

TEST(SipHash13, MatchesReferenceVectors) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/select/siphash13_vectors.txt");
  ASSERT_TRUE(in) << "vectors file missing";
  std::string input_hex;
  std::string hash_hex;
  int count = 0;
  while (in >> input_hex >> hash_hex) {
    SCOPED_TRACE(input_hex);
    // The stream skips whitespace and cannot yield an empty token, so the file writes the empty
    // input as "-".
    const std::string input = input_hex == "-" ? std::string() : from_hex(input_hex);
    EXPECT_EQ(siphash13(input), std::stoull(hash_hex, nullptr, 16));
    // Counted so that an empty or shortened file fails the check below instead of passing with few
    // comparisons or none.
    ++count;
  }
  // Empty, 1..16 bytes and the longer inputs of the script.
  EXPECT_GE(count, 23);
}

// Each id is the index before any shuffle, which lets a test see where an entry came from.
std::vector<RunEntry> entries(const std::vector<std::string>& names) {
  std::vector<RunEntry> list;
  for (std::size_t id = 0; id < names.size(); ++id) {
    RunEntry entry;
    entry.test.name.text = names[id];
    entry.id = id;
    list.push_back(entry);
  }
  return list;
}

std::vector<std::string> names_of(const std::vector<RunEntry>& list) {
  std::vector<std::string> names;
  for (const RunEntry& entry : list) names.push_back(entry.test.name.text);
  return names;
}

TEST(ShuffleRunOrder, WorkedExamples) {
  const std::string broker = "broker_survives_brain_kill_and_respawns_it";
  const std::string seed_anchor = "seed_anchor_survives_brain_cycle";
  struct Case {
    std::uint64_t seed;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  // The same three names under seeds 0, 1 and 2 give three different orders. An unchanged order
  // can be a real result, as with seed 1 on two names, and lists of no or one entry must come back
  // as they were.
  const std::vector<Case> cases = {
      {0, {"a", "b", "c"}, {"c", "b", "a"}},
      {1, {"a", "b", "c"}, {"b", "c", "a"}},
      {2, {"a", "b", "c"}, {"b", "a", "c"}},
      {0, {broker, seed_anchor}, {seed_anchor, broker}},
      {1, {broker, seed_anchor}, {broker, seed_anchor}},
      {7, {}, {}},
      {7, {"only"}, {"only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.before.size() << " names");
    std::vector<RunEntry> list = entries(c.before);
    shuffle_run_order(c.seed, list);
    EXPECT_EQ(names_of(list), c.after);
  }
}

TEST(ShuffleRunOrder, EntriesMoveWithTheirRunIds) {
  std::vector<RunEntry> list = entries({"a", "b", "c"});
  shuffle_run_order(0, list);
  ASSERT_EQ(list.size(), 3u);
  // Seed 0 turns a, b, c into c, b, a, so the ids read 2, 1, 0. Numbering the entries anew after
  // the shuffle would give 0, 1, 2.
  EXPECT_EQ(list[0].id, 2u);
  EXPECT_EQ(list[1].id, 1u);
  EXPECT_EQ(list[2].id, 0u);
}

TEST(ChooseShuffleSeed, SeedClockOrNothing) {
  using namespace std::chrono;
  // The cast is needed because the clock's tick may be coarser than a nanosecond, and such a
  // conversion is not implicit.
  const system_clock::time_point after_epoch{
      duration_cast<system_clock::duration>(seconds(1'700'000'000) + nanoseconds(123'456'789))};
  const system_clock::time_point before_epoch{duration_cast<system_clock::duration>(-seconds(1))};
  struct Case {
    std::optional<std::uint64_t> given;
    bool shuffle;
    system_clock::time_point now;
    std::optional<std::uint64_t> expected;
  };
  // A seed taken from the clock is the nanoseconds since the epoch: 1'700'000'000 seconds times
  // 10^9 plus 123'456'789. A given seed counts even with shuffle off, and 0 is a seed like any
  // other, distinct from no seed.
  const std::vector<Case> cases = {
      {std::nullopt, false, after_epoch, std::nullopt},
      {std::nullopt, true, after_epoch, 1'700'000'000'123'456'789ULL},
      {std::nullopt, true, system_clock::time_point{}, 0},
      {5, false, after_epoch, 5},
      {0, true, after_epoch, 0},
      // A given seed never reads the clock, so a bad clock does no harm.
      {9, true, before_epoch, 9},
      {std::nullopt, false, before_epoch, std::nullopt},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.shuffle_seed = c.given;
    options.shuffle = c.shuffle;
    EXPECT_EQ(choose_shuffle_seed(options, c.now), c.expected);
  }
}

TEST(ChooseShuffleSeed, ClockBefore1970Panics) {
  RunOptions options;
  options.shuffle = true;
  const std::chrono::system_clock::time_point before_epoch{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(-std::chrono::seconds(1))};
  try {
    choose_shuffle_seed(options, before_epoch);
    ADD_FAILURE() << "no panic";
  } catch (const Panic& panic) {
    // Only the start of the message is fixed here; the whole text is printed if it differs.
    EXPECT_TRUE(panic.message().starts_with("Failed to get system time: ")) << panic.message();
  }
}

}  // namespace
}  // namespace runner
