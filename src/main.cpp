// brain_split: checks the suite's own setting, then hands the suite's table
// to the test runner, which reads the command line and chooses the exit
// status.
#include <cstdio>
#include <string>

#include "platform/std_streams.hpp"
#include "src/test_table.hpp"

int main() {
  // A bad BRAIN_SPLIT_KEEP_HOME stops the run before anything runs, the way
  // a bad runner setting does.
  if (const auto keep_home = brain_split::keep_home_setting(); !keep_home) {
    platform::use_binary_standard_streams();
    const std::string line = "error: " + keep_home.error() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 101;
  }
  runner::run_driver(brain_split::test_table());
  return 0;
}
