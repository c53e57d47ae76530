// The variables through which a test system that spreads a run over several
// machines talks to the executable: which shard to run, a file to touch to
// show that sharding is understood, a file for the JUnit document, and one
// more name filter. Nothing changes while none of them is set.
#pragma once

#include <expected>
#include <string>

#include "runner/options/environment.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

inline constexpr const char* TOTAL_SHARDS_VAR = "TEST_TOTAL_SHARDS";
inline constexpr const char* SHARD_INDEX_VAR = "TEST_SHARD_INDEX";
inline constexpr const char* SHARD_STATUS_FILE_VAR = "TEST_SHARD_STATUS_FILE";
inline constexpr const char* XML_OUTPUT_FILE_VAR = "XML_OUTPUT_FILE";
inline constexpr const char* TEST_ONLY_VAR = "TESTBRIDGE_TEST_ONLY";

// Fills the test-system fields of `options` from the environment. Sharding
// takes both shard variables: a whole number of shards above 0 and an index
// below it; one without the other, or a value that is not such a number, is
// refused with the text to show after "error: ". An empty
// TESTBRIDGE_TEST_ONLY filters nothing.
std::expected<void, std::string> apply_test_system_environment(const EnvLookup& env, RunOptions& options);

}  // namespace runner
