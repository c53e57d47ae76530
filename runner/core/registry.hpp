// Tests registered while the program's statics are initialised (the
// TESTRUN_ macros of runner.hpp), and the pieces those macros expand to.
// Registration order is whatever the linker makes of the files' order, so
// nothing may depend on it: the driver orders the rows by name.
#pragma once

#include <cstddef>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "runner/core/test_case.hpp"

namespace runner {

class Bencher;

// Adds a row to the registry. Returns true, so that a macro can keep the
// call in the initialiser of a static.
bool register_test(TestCase test);

// Every row registered so far, in registration order until the first call of
// registered_tests_by_name().
std::span<const TestCase> registered_tests();

// Every row registered so far, sorted in place by name (bytes; ties by source
// location, so that the order never depends on registration order). A suite
// of registered tests only runs straight from the registry: no copy of what
// may be a large set of rows.
std::span<const TestCase> registered_tests_by_name();

// The order of registered_tests_by_name(): name, then path, line and column.
bool registered_before(const TestCase& left, const TestCase& right) noexcept;

namespace detail {

// A void test body as the table's function type: it runs to its end or panics.
template <void (*Body)()>
BodyResult run_void_test() {
  Body();
  return std::nullopt;
}

template <void (*Body)(Bencher&)>
BodyResult run_void_bench(Bencher& bencher) {
  Body(bencher);
  return std::nullopt;
}

// What a registration macro says about its test beyond name and body.
struct RowAttributes {
  PanicExpectation panic_expectation;
  bool ignore = false;
  std::optional<std::string> ignore_message;
};

inline RowAttributes should_panic() { return {PanicExpectation::yes(), false, std::nullopt}; }
inline RowAttributes should_panic_with(std::string text) {
  return {PanicExpectation::yes_with_message(std::move(text)), false, std::nullopt};
}
inline RowAttributes ignored() { return {PanicExpectation::no(), true, std::nullopt}; }
inline RowAttributes ignored_because(std::string message) {
  return {PanicExpectation::no(), true, std::move(message)};
}

// The row a registration macro declares. Its span points at the name inside
// the literal that follows `MACRO(` directly: `macro_length` is the length of
// the macro's name, `literal_length` the literal's length as written (quotes
// and escapes included), `where` the place of the macro. Origin integration,
// alignment none.
TestCase declared_row(std::string_view name, std::size_t macro_length, std::size_t literal_length,
                      TestBody body, RowAttributes attributes, std::source_location where);

}  // namespace detail
}  // namespace runner
