// A character type (unsigned) against a signed integer: std::cmp_equal does
// not take it, and == would convert one side.
#include "runner/runner.hpp"

namespace {

[[maybe_unused]] void uses() { runner::assert_eq(u'a', -1); }

}  // namespace
