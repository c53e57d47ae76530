/*
 * Turns the three repeat variables into one RepeatSettings, starting from the defaults and
 * changing a field only when its variable is set. Retries, flaky policy and stress plan are
 * checked in that order, and the first refusal ends the call, so a caller learns of one bad
 * variable at a time. Both numeric variables pass through the same digits-only parser, each with
 * its own upper bound.
 */
#include "runner/options/repetition.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

namespace runner {
namespace {

using Refusal = std::unexpected<std::string>;

// One or more decimal digits and nothing else, at most `max`.
std::optional<std::uint64_t> plain_number(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so the next step can neither exceed `max` nor wrap. With max 100
    // and value 10, digit 0 passes (100 / 10 is 10), while digit 1 is refused (99 / 10 is 9).
    // `max` must be at least 9, or `max - digit` could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The longest stress run: a week, in any unit.
constexpr std::chrono::hours MAX_STRESS_DURATION{24 * 7};
// The most instances of one test: enough for any rate worth measuring.
constexpr std::uint64_t MAX_STRESS_COUNT = 1'000'000'000;

std::optional<StressPlan> stress_plan(const std::string& text) {
  // Digits alone mean a count. A count above the limit falls through to the units and is refused
  // there, as its last character is a digit.
  if (const auto count = plain_number(text, MAX_STRESS_COUNT)) {
    if (*count == 0) return std::nullopt;
    return StressPlan{*count, text};
  }
  constexpr std::array<std::pair<char, std::chrono::seconds>, 3> UNITS{
      {{'s', std::chrono::seconds(1)}, {'m', std::chrono::minutes(1)}, {'h', std::chrono::hours(1)}}};
  if (text.size() < 2) return std::nullopt;
  for (const auto& [unit, length] : UNITS) {
    if (text.back() != unit) continue;
    // The bound is a week in the given unit: 604800 for s, 10080 for m, 168 for h. So `168h` is
    // accepted and `169h` refused, and the product fits easily in 64-bit nanoseconds.
    const auto number = plain_number(std::string_view(text).substr(0, text.size() - 1),
                                     static_cast<std::uint64_t>(MAX_STRESS_DURATION / length));
    if (!number || *number == 0) return std::nullopt;
    return StressPlan{std::chrono::nanoseconds(length * static_cast<std::int64_t>(*number)), text};
  }
  return std::nullopt;
}

}  // namespace

std::expected<RepeatSettings, std::string> repeat_settings_from_environment(const EnvLookup& env) {
  RepeatSettings repeat;
  if (const auto value = env(RETRIES_VAR)) {
    const auto retries = plain_number(*value, MAX_RETRIES);
    if (!retries) {
      return Refusal(std::string(RETRIES_VAR) + " is `" + *value + "`, should be a whole number from 0 to " +
                     std::to_string(MAX_RETRIES));
    }
    repeat.retries = static_cast<std::uint32_t>(*retries);
  }
  if (const auto value = env(FLAKY_VAR)) {
    if (*value == "fail") {
      repeat.flaky = FlakyPolicy::fail;
    } else if (*value != "pass") {
      return Refusal(std::string(FLAKY_VAR) + " is `" + *value + "`, should be pass or fail");
    }
  }
  if (const auto value = env(STRESS_VAR)) {
    auto plan = stress_plan(*value);
    if (!plan) {
      return Refusal(std::string(STRESS_VAR) + " is `" + *value +
                     "`, should be a positive count (500) or a positive duration with a unit s, m or h "
                     "(30s, 10m, 2h)");
    }
    repeat.stress = std::move(plan);
  }
  return repeat;
}

}  // namespace runner
