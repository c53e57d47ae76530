// Breadcrumb texts of arbitrary bytes: an id is returned only for an object
// whose "pid" is a non-negative integer, cross-checked with a second parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "suite/brain_split.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto pid = brain_split::parse_brain_pid(text);
  if (!pid) return 0;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object() || !json.contains("pid")) std::abort();
  const auto& member = json["pid"];
  if (!member.is_number_unsigned()) std::abort();
  if (static_cast<std::uint32_t>(member.get<std::uint64_t>()) != *pid) std::abort();
  return 0;
}
