// The platform tests' child: tests/fixtures/process_helper doing the given
// steps (see its header comment), the same program on every backend.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machinery/spawn.hpp"

namespace process_helper {

inline const std::string PATH = BIN_DIR "/process_helper" EXE_SUFFIX;

inline platform::Command command(std::vector<std::string> steps) {
  platform::Command command;
  command.program = PATH;
  command.args = std::move(steps);
  return command;
}

inline platform::CommandOutput run(std::vector<std::string> steps,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
  platform::Command started = command(std::move(steps));
  started.env_overrides = std::move(env);
  auto result = platform::run_to_completion(started);
  EXPECT_TRUE(result) << result.error().render();
  return result ? std::move(*result) : platform::CommandOutput{};
}

}  // namespace process_helper
