// Environment reads that insist on text, the same on every backend: env_raw
// gives the bytes (Windows: invalid UTF-16 as bytes that are not UTF-8).
#include "platform/env.hpp"
#include "platform/utf8.hpp"

namespace platform {

std::optional<std::string> env_text(const std::string& name) {
  auto value = env_raw(name);
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace platform
