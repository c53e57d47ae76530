// brain_split: hands the suite's table to the test runner, which reads the
// command line and chooses the exit status.
#include "src/test_table.hpp"

int main() {
  runner::run_driver(brain_split::test_table());
  return 0;
}
