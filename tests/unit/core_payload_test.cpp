// Panic payloads: which thrown values carry text, and the type name of the
// ones that do not.
#include "runner/core/panic_payload.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runner/core/panic.hpp"

namespace core_payload_test {
// Declared in a named namespace so that the type name has a fixed, qualified spelling that the
// tests can compare.
struct Opaque {
  int code = 0;
};
struct NamedError : std::exception {
  const char* what() const noexcept override { return "named error text"; }
};
}  // namespace core_payload_test

namespace {

std::exception_ptr thrown(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(PanicPayload, ClassificationTable) {
  struct Case {
    std::string label;
    std::function<void()> raise;
    // The text, or nullopt when the value carries none, followed by the type name, which is
    // present in both cases.
    runner::PayloadDescription expected;
  };
  const std::vector<Case> cases = {
      {"runner::Panic", [] { throw runner::Panic("panic text"); }, {"panic text", "runner::Panic"}},
      {"std::string", [] { throw std::string("owned text"); }, {"owned text", "std::string"}},
      {"string literal", [] { throw "static text"; }, {"static text", "const char*"}},
      {"std::runtime_error",
       [] { throw std::runtime_error("runtime text"); },
       {"runtime text", "std::runtime_error"}},
      {"custom std::exception",
       [] { throw core_payload_test::NamedError(); },
       {"named error text", "core_payload_test::NamedError"}},
      {"int", [] { throw 42; }, {std::nullopt, "int"}},
      {"custom struct",
       [] { throw core_payload_test::Opaque{7}; },
       {std::nullopt, "core_payload_test::Opaque"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // For a std::exception the text comes from what() while the name is that of the thrown type,
    // so NamedError must not show up as its base.
    EXPECT_EQ(runner::describe_payload(thrown(c.raise)), c.expected);
  }
}

TEST(PanicPayload, NullPointerHasNoText) {
  EXPECT_EQ(runner::describe_payload(nullptr), (runner::PayloadDescription{std::nullopt, "<none>"}));
}

TEST(PanicPayload, ReportTextIsTheTextOrNamesTheType) {
  EXPECT_EQ(runner::payload_report_text(thrown([] { throw std::logic_error("broken"); })), "broken");
  // With no text to show, the report names the type, so Opaque's code does not appear.
  EXPECT_EQ(runner::payload_report_text(thrown([] { throw core_payload_test::Opaque{}; })),
            "non-text panic payload of type `core_payload_test::Opaque`");
}

}  // namespace
