#include "vant/vant_error.hpp"

#include "vant/std_streams.hpp"

namespace vant {

Failure os_failure(int status, std::string what, int code) {
  return Failure{status, std::move(what) + ": " + os_text(code)};
}

int report(const Failure& failure) {
  write_stderr("vant: " + failure.message + "\n");
  return failure.status;
}

}  // namespace vant
