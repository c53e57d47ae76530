// The reason a failure line of taskkill gives: the system's own text for the
// error, as UTF-8, without its final period (the line adds one).
#pragma once

#include <string>

#include "platform/error.hpp"

namespace taskkill {

std::string kill_reason(const platform::Error& error);

}  // namespace taskkill
