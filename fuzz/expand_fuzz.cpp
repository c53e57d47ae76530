// Parameterized capability strings with up to nine parameters: every input
// either expands or names its error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "runner/term/expand.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::vector<std::int32_t> parameters(provider.ConsumeIntegralInRange<std::size_t>(0, 9));
  for (auto& parameter : parameters) parameter = provider.ConsumeIntegral<std::int32_t>();
  const std::string text = provider.ConsumeRemainingBytesAsString();
  const auto result = runner::expand_capability(text, parameters);
  if (!result && result.error().empty()) std::abort();
  return 0;
}
