// The runner's I/O results: every write to the report output or the log file
// returns one of these, and the first error stops the run.
#pragma once

#include <expected>

#include "platform/error.hpp"

namespace runner {

using IoError = platform::Error;
using IoResult = std::expected<void, IoError>;
template <class T>
using IoValue = std::expected<T, IoError>;

}  // namespace runner
