/*
 * Builds failures that carry the OS's error text and prints them. report returns the failure's
 * status, so a command can print and leave in one statement.
 */
#include "vant/vant_error.hpp"

#include "vant/std_streams.hpp"

namespace vant {

Failure os_failure(int status, std::string what, int code) {
  return os_failure(status, std::move(what), platform::Error::from_os(code));
}

Failure os_failure(int status, std::string what, const platform::Error& error) {
  return Failure{status, std::move(what) + ": " + error.render()};
}

int report(const Failure& failure) {
  write_stderr("vant: " + failure.message + "\n");
  return failure.status;
}

}  // namespace vant
