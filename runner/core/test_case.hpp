// The record of one registered test: name and alignment, ignore flag and
// message, source span, panic expectation, documentation-test flags, origin
// and body. Rows are plain values, copied freely; static tables and rows
// built at run time use the same type.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace runner {

enum class TestOrigin { unit, integration, doctest, unknown };

// The origin's name as listings show it.
constexpr std::string_view origin_name(TestOrigin origin) noexcept {
  switch (origin) {
    case TestOrigin::unit: return "unit";
    case TestOrigin::integration: return "integration";
    case TestOrigin::doctest: return "doctest";
    case TestOrigin::unknown: break;
  }
  return "unknown";
}

struct PanicExpectation {
  enum class Kind { no, yes, yes_with_message };
  Kind kind = Kind::no;
  std::string expected;  // the text the panic message must contain (yes_with_message)

  static PanicExpectation no() { return {}; }
  static PanicExpectation yes() { return {Kind::yes, {}}; }
  static PanicExpectation yes_with_message(std::string text) {
    return {Kind::yes_with_message, std::move(text)};
  }
  friend bool operator==(const PanicExpectation&, const PanicExpectation&) = default;
};

enum class NameAlignment { none, pad_on_right };

struct TestName {
  std::string text;
  NameAlignment alignment = NameAlignment::none;
};

// What a body returns: nothing when it ran to its end, or a failure text
// (judged exactly like a panic whose payload is that text).
using BodyResult = std::optional<std::string>;

class Bencher;  // the measuring argument of a benchmark body (bencher.hpp)

using TestFn = BodyResult (*)();                         // from a static table
using DynTestFn = std::function<BodyResult()>;           // built at run time
using BenchFn = BodyResult (*)(Bencher&);                // from a static table
using DynBenchFn = std::function<BodyResult(Bencher&)>;  // built at run time
using TestBody = std::variant<TestFn, DynTestFn, BenchFn, DynBenchFn>;

// One registered test. Wherever the runner passes "test attributes" it
// passes a TestCase; only the execution ever calls `body`.
struct TestCase {
  TestName name;
  bool ignore = false;
  std::optional<std::string> ignore_message;
  std::string source_path;
  std::uint64_t start_line = 0;
  std::uint64_t start_col = 0;
  std::uint64_t end_line = 0;
  std::uint64_t end_col = 0;
  PanicExpectation panic_expectation;
  bool compile_fail = false;
  bool compile_only = false;
  TestOrigin origin = TestOrigin::unknown;
  TestBody body = TestFn{nullptr};

  bool is_benchmark() const noexcept {
    return std::holds_alternative<BenchFn>(body) || std::holds_alternative<DynBenchFn>(body);
  }
  bool is_dynamic() const noexcept {
    return std::holds_alternative<DynTestFn>(body) || std::holds_alternative<DynBenchFn>(body);
  }
};

}  // namespace runner
