// assert_near needs a floating-point value on at least one side.
#include "runner/runner.hpp"

namespace {

[[maybe_unused]] void uses() { runner::assert_near(1, 2, 1); }

}  // namespace
