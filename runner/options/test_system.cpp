/*
 * Copies the test-system variables into the run options. The shard pair is read first because it
 * is the only part that can be refused, so a refusal leaves the options untouched. The file paths
 * and the name filter are then taken as they are, apart from an empty filter.
 */
#include "runner/options/test_system.hpp"

#include <optional>

#include "runner/options/number_syntax.hpp"

namespace runner {
namespace {

using Refusal = std::unexpected<std::string>;

// The outer result carries a refusal; the inner optional is empty when neither variable is set,
// which means an unsharded run.
std::expected<std::optional<Shard>, std::string> shard_from(const EnvLookup& env) {
  const auto total_text = env(TOTAL_SHARDS_VAR);
  const auto index_text = env(SHARD_INDEX_VAR);
  if (!total_text && !index_text) return std::nullopt;
  if (!index_text) {
    return Refusal(std::string(TOTAL_SHARDS_VAR) + " is set but " + SHARD_INDEX_VAR + " is not");
  }
  if (!total_text) {
    return Refusal(std::string(SHARD_INDEX_VAR) + " is set but " + TOTAL_SHARDS_VAR + " is not");
  }
  const auto total = parse_unsigned(*total_text);
  if (!total || *total == 0) {
    return Refusal(std::string(TOTAL_SHARDS_VAR) + " must be a whole number above 0, not `" + *total_text +
                   "`");
  }
  const auto index = parse_unsigned(*index_text);
  // The index counts from 0: with 4 shards, 0 to 3 pass and 4 is refused.
  if (!index || *index >= *total) {
    return Refusal(std::string(SHARD_INDEX_VAR) + " must be a whole number below " + TOTAL_SHARDS_VAR + " (" +
                   std::to_string(*total) + "), not `" + *index_text + "`");
  }
  return Shard{*index, *total};
}

}  // namespace

std::expected<void, std::string> apply_test_system_environment(const EnvLookup& env, RunOptions& options) {
  auto shard = shard_from(env);
  if (!shard) return Refusal(shard.error());
  options.shard = *shard;
  options.shard_status_file = env(SHARD_STATUS_FILE_VAR);
  options.xml_output_file = env(XML_OUTPUT_FILE_VAR);
  options.test_only = env(TEST_ONLY_VAR);
  if (options.test_only && options.test_only->empty()) options.test_only.reset();
  return {};
}

}  // namespace runner
