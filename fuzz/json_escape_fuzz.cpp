// json_escape of any text, put between quotes, must read back with a real
// JSON parser as exactly the (UTF-8 repaired) text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/utf8.hpp"
#include "runner/report/json_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = platform::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string escaped = runner::json_escape(text);
  if (escaped.find('\n') != std::string::npos) std::abort();  // a line stays one line
  const auto parsed = nlohmann::json::parse("\"" + escaped + "\"", nullptr, false);
  if (parsed.is_discarded() || !parsed.is_string()) std::abort();
  if (parsed.get<std::string>() != text) std::abort();
  return 0;
}
