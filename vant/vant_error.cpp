#include "vant/vant_error.hpp"

#include <unistd.h>

#include <cstring>

namespace vant {

std::string os_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

Failure os_failure(int status, std::string what, int code) {
  return Failure{status, std::move(what) + ": " + os_text(code)};
}

int report(const Failure& failure) {
  const std::string line = "vant: " + failure.message + "\n";
  // One write so that concurrent writers on a shared stderr do not interleave.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
  return failure.status;
}

}  // namespace vant
