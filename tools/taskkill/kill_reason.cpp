/*
 * Turns an operating-system error into text that fits inside a sentence, falling back to the
 * numeric code when trimming leaves nothing.
 */
#include "tools/taskkill/kill_reason.hpp"

namespace taskkill {

std::string kill_reason(const platform::Error& error) {
  std::string text = error.message();
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "error " + std::to_string(error.os_code().value_or(0));
  return text;
}

}  // namespace taskkill
