// Compiled terminfo files of arbitrary bytes: the reader must accept or
// reject them without reading out of bounds, and expanding what it accepted
// must not crash either.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/term/expand.hpp"
#include "runner/term/terminfo_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto description = runner::parse_terminfo(bytes);
  if (!description) return 0;
  const std::array<std::int32_t, 1> colour{3};
  for (const char* name : {"setaf", "setab", "sgr0", "sgr", "op"}) {
    const auto found = description->strings.find(name);
    if (found != description->strings.end()) (void)runner::expand_capability(found->second, colour);
  }
  return 0;
}
