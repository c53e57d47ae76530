// When the pretty and terse reports use colour.
#include "runner/report/colour_decision.hpp"

#include <gtest/gtest.h>

namespace runner {
namespace {

TEST(UseColour, Decision) {
  struct Case {
    ColorChoice choice;
    bool no_capture;
    bool terminal;
    bool colour;
  };
  // Always and Never decide alone, whatever the two flags say. Auto needs a terminal and captured
  // output: with no_capture set it gives no colour even on a terminal.
  const Case cases[] = {
      {ColorChoice::Always, false, false, true}, {ColorChoice::Always, true, false, true},
      {ColorChoice::Never, false, true, false},  {ColorChoice::Never, true, true, false},
      {ColorChoice::Auto, false, true, true},    {ColorChoice::Auto, true, true, false},
      {ColorChoice::Auto, false, false, false},  {ColorChoice::Auto, true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(use_colour(c.choice, c.no_capture, c.terminal), c.colour)
        << static_cast<int>(c.choice) << " no_capture=" << c.no_capture << " terminal=" << c.terminal;
  }
}

TEST(UseColour, FromRunOptions) {
  RunOptions options;
  options.color = ColorChoice::Always;
  EXPECT_TRUE(use_colour(options));
  options.color = ColorChoice::Never;
  EXPECT_FALSE(use_colour(options));
  // With no_capture set, Auto answers false with or without a terminal, so the expected value does
  // not depend on where the test program's own output goes.
  options.color = ColorChoice::Auto;
  options.no_capture = true;
  EXPECT_FALSE(use_colour(options));
}

}  // namespace
}  // namespace runner
