/*
 * Turns an errno value into readable text with its number.
 */
#include <cstring>

#include "vant/vant_error.hpp"

namespace vant {

std::string os_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vant
