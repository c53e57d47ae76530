// The test runner's public header, the only one a suite needs: the test
// record, panics and checks, the Bencher a benchmark body measures with, the
// registration macros and the run driver.
//
// A suite declares its tests with the macros below, a table of TestCase rows
// handed to run_driver, or both. Each macro takes the test's name as a string
// literal (blanks, quotes, ";", "::" and non-ASCII text are fine) and is
// followed by the body in braces:
//
//   TESTRUN_TEST("parser::accepts an empty line") { runner::check(parse("").ok(), "empty line"); }
//   TESTRUN_BENCH("sum of 256 values", bencher) { bencher.iter([] { return sum(); }); }
//   TESTRUN_TEST_SHOULD_PANIC("index past the end") { at(7); }
//   TESTRUN_TEST_SHOULD_PANIC_WITH("index past the end", "out of range") { at(7); }
//   TESTRUN_TEST_IGNORED("needs a network") { ... }
//   TESTRUN_TEST_IGNORED_BECAUSE("slow path", "takes an hour") { ... }
//
// A test body returns nothing and fails by panicking (runner::panic,
// runner::check, ...); a benchmark body gets a runner::Bencher& under the
// name given as the macro's second argument. The macros go at namespace
// scope, in a file linked into the executable itself: an object file in a
// static library that nothing refers to is left out by the linker, and its
// tests with it. Each row's source span is the name's place in the file, the
// name written directly after the opening parenthesis; its origin is
// integration. Link the library runner_main for a main() that runs the
// registered tests.
//
// Test names are unique: a name used twice (by two macros, two table rows or
// one of each) ends the program at start-up with an "error: " line naming
// both places, before anything runs.
//
// A body can ask which attempt of its test it is (runner::current_attempt(),
// 1 for the first; TESTRUN_RETRIES runs a failed test again), and attach a
// named duration to its result (runner::record_duration("brain respawn",
// elapsed)), which a stress run (TESTRUN_STRESS) shows per test as a
// distribution; see docs/retries-and-stress.md.
#pragma once

#include <source_location>
#include <span>

#include "runner/core/bencher.hpp"
#include "runner/core/checks.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/registry.hpp"
#include "runner/core/test_case.hpp"
#include "runner/core/test_context.hpp"

namespace runner {

// Reads the process arguments, then lists or runs the table's rows together
// with the registered tests. Returns normally when the process should exit
// with status 0; otherwise ends the process itself with status 101.
//
// Rows run (unshuffled) and are listed in name order, byte by byte: the
// registered tests sorted by name and merged into the table, whose own rows
// keep their order (a table sorted by name gives a fully sorted run).
//
// ChildSide::answered makes the program a child copy whenever
// TESTRUN_CHILD_TEST names one of its tests: it runs that one test and exits
// (the way a run that puts each test in a child copy of its executable
// starts it). Only a program whose runs use child copies asks for that; any
// other program ignores the variable.
enum class ChildSide { ignored, answered };
void run_driver(std::span<const TestCase> table, ChildSide child_side = ChildSide::ignored);

// The registered tests only.
void run_driver(ChildSide child_side = ChildSide::ignored);

}  // namespace runner

#define TESTRUN_DETAIL_CAT2(a, b) a##b
#define TESTRUN_DETAIL_CAT(a, b) TESTRUN_DETAIL_CAT2(a, b)
// One identifier per expansion; its uses inside one expansion agree.
#define TESTRUN_DETAIL_ID() TESTRUN_DETAIL_CAT(testrun_registered_, __COUNTER__)

// Declares the body `id`, registers its row and opens the body's definition.
#define TESTRUN_DETAIL_TEST(id, macro, name, attributes)                                                  \
  static void id();                                                                                       \
  [[maybe_unused]] static const bool TESTRUN_DETAIL_CAT(id, _registration) = ::runner::register_test(     \
      ::runner::detail::declared_row(name, sizeof(macro) - 1, sizeof(#name) - 1,                          \
                                     ::runner::TestFn{&::runner::detail::run_void_test<&id>}, attributes, \
                                     std::source_location::current()));                                   \
  static void id()

#define TESTRUN_DETAIL_BENCH(id, macro, name, bencher)                                                     \
  static void id(::runner::Bencher&);                                                                      \
  [[maybe_unused]] static const bool TESTRUN_DETAIL_CAT(id, _registration) = ::runner::register_test(      \
      ::runner::detail::declared_row(name, sizeof(macro) - 1, sizeof(#name) - 1,                           \
                                     ::runner::BenchFn{&::runner::detail::run_void_bench<&id>},            \
                                     ::runner::detail::RowAttributes{}, std::source_location::current())); \
  static void id([[maybe_unused]] ::runner::Bencher& bencher)

// A test: passes when the body returns, fails when it panics.
#define TESTRUN_TEST(name) \
  TESTRUN_DETAIL_TEST(TESTRUN_DETAIL_ID(), "TESTRUN_TEST", name, ::runner::detail::RowAttributes{})

// A benchmark; `bencher` names its runner::Bencher& parameter. Without
// --bench it runs once as a test.
#define TESTRUN_BENCH(name, bencher) TESTRUN_DETAIL_BENCH(TESTRUN_DETAIL_ID(), "TESTRUN_BENCH", name, bencher)

// A test that passes only by panicking.
#define TESTRUN_TEST_SHOULD_PANIC(name)                                       \
  TESTRUN_DETAIL_TEST(TESTRUN_DETAIL_ID(), "TESTRUN_TEST_SHOULD_PANIC", name, \
                      ::runner::detail::should_panic())

// A test that passes only by panicking with a message that contains `text`.
#define TESTRUN_TEST_SHOULD_PANIC_WITH(name, text)                                 \
  TESTRUN_DETAIL_TEST(TESTRUN_DETAIL_ID(), "TESTRUN_TEST_SHOULD_PANIC_WITH", name, \
                      ::runner::detail::should_panic_with(text))

// A test skipped (reported ignored) unless the run asks for ignored tests.
#define TESTRUN_TEST_IGNORED(name) \
  TESTRUN_DETAIL_TEST(TESTRUN_DETAIL_ID(), "TESTRUN_TEST_IGNORED", name, ::runner::detail::ignored())

// The same, with the reason shown beside it.
#define TESTRUN_TEST_IGNORED_BECAUSE(name, message)                              \
  TESTRUN_DETAIL_TEST(TESTRUN_DETAIL_ID(), "TESTRUN_TEST_IGNORED_BECAUSE", name, \
                      ::runner::detail::ignored_because(message))
