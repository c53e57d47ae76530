/*
 * Turns type and function names from the ABI into readable ones.
 */
#include "runner/core/demangle.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace runner {

std::string demangle(const char* mangled) {
  if (mangled == nullptr) return {};
  int status = 0;
  // The demangler allocates its result with malloc, so std::free must release it.
  const std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

}  // namespace runner
