// Two printable values with no < between them.
#include <ostream>

#include "runner/runner.hpp"

namespace {

struct Unordered {
  friend bool operator==(Unordered, Unordered) = default;
  friend std::ostream& operator<<(std::ostream& out, Unordered) { return out << "unordered"; }
};

[[maybe_unused]] void uses() { runner::assert_lt(Unordered{}, Unordered{}); }

}  // namespace
