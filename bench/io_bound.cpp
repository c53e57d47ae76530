// Scheduling of waiting tests: 400 tests that each sleep 10 ms, handed to
// run_driver with the process's own command line. At --test-threads 8 an
// ideal scheduler needs 400 * 10 ms / 8 = 0.5 s; the caller times the process.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runner/runner.hpp"

namespace {

constexpr int TEST_COUNT = 400;
constexpr auto SLEEP = std::chrono::milliseconds(10);

std::vector<runner::TestCase> sleeping_table() {
  std::vector<runner::TestCase> table;
  table.reserve(TEST_COUNT);
  for (int index = 0; index < TEST_COUNT; ++index) {
    runner::TestCase test;
    std::string number = std::to_string(index);
    test.name.text = "io_bound::t" + std::string(3 - number.size(), '0') + number;
    test.origin = runner::TestOrigin::integration;
    test.body = runner::DynTestFn([] {
      std::this_thread::sleep_for(SLEEP);
      return runner::BodyResult{};
    });
    table.push_back(std::move(test));
  }
  return table;
}

}  // namespace

int main() {
  const std::vector<runner::TestCase> table = sleeping_table();
  runner::run_driver(table);
  return 0;
}
