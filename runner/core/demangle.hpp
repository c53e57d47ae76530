// Readable C++ names for the mangled ones the ABI hands out: thrown types in
// panic payloads and function names in backtraces.
#pragma once

#include <string>

namespace runner {

// The demangled name, or `mangled` unchanged when it is not a mangled name
// (C functions, "main"). A null pointer gives an empty string.
std::string demangle(const char* mangled);

}  // namespace runner
