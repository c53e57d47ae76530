// Where a terminal's bytes go: standard output in the program, a string in
// tests. The terminals own one sink each.
#pragma once

#include <memory>
#include <string_view>

#include "runner/core/io.hpp"

namespace runner {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual IoResult write_all(std::string_view bytes) = 0;
  virtual IoResult flush() = 0;
};

// Standard output, unbuffered: every write goes straight to the OS, so flush
// has nothing to do. Once standard output is reserved for a report that
// programs read, the report's private copy of it.
std::unique_ptr<ByteSink> stdout_sink();

}  // namespace runner
