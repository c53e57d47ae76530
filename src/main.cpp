// brain_split: checks the suite's own setting, then hands the suite's table
// to the test runner, which reads the command line and chooses the exit
// status.
#include "src/test_table.hpp"

int main() {
  // A bad BRAIN_SPLIT_KEEP_HOME stops the run before anything runs, the way
  // a bad runner setting does.
  if (!brain_split::suite_settings_are_good()) return 101;
  runner::run_driver(brain_split::test_table());
  return 0;
}
