// main() for a suite made of registered tests only: link the runner_main
// library and write no main of your own.
#include "runner/runner.hpp"

int main() {
  runner::run_driver();
  return 0;
}
