// A type that compares but has neither operator<< nor a runner::Printer.
#include "runner/runner.hpp"

namespace {

struct Hidden {
  friend bool operator==(Hidden, Hidden) = default;
};

[[maybe_unused]] void uses() { runner::assert_eq(Hidden{}, Hidden{}); }

}  // namespace
