// Correct uses of the typed checks: compiles with the command the other files
// of this folder fail with.
#include <ostream>
#include <string>

#include "runner/runner.hpp"

namespace {

struct Shown {
  int value;
  friend bool operator==(Shown, Shown) = default;
  friend std::ostream& operator<<(std::ostream& out, Shown s) { return out << s.value; }
};

[[maybe_unused]] void uses() {
  runner::assert_eq(Shown{1}, Shown{1});
  runner::assert_lt(-1, 1u);
  runner::assert_ne(std::string("a"), "b");
  runner::assert_near(1.0, 1, 0.5);
  runner::assert_throws<int>([] { throw 1; });
}

}  // namespace
