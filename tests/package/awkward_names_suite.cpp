// awkward_names_suite: passing tests whose names hold what a generated CMake
// file or a shell command line reads specially (blanks, quotes, semicolons,
// brackets, backslashes, `$`, a leading dash, regex characters, non-ASCII),
// one ignored test and one benchmark. Test discovery must keep every name
// byte for byte, and `--exact` must pick out one test where one name is the
// start of another.
#include <cstdint>
#include <numeric>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "runner/runner.hpp"

namespace {

using runner::BodyResult;
using runner::TestCase;

TestCase row(std::string name, runner::TestBody body,
             runner::TestOrigin origin = runner::TestOrigin::integration,
             std::source_location where = std::source_location::current()) {
  TestCase test;
  test.end_col = where.column() + name.size();
  test.name = runner::TestName{std::move(name), runner::NameAlignment::none};
  test.source_path = where.file_name();
  test.start_line = where.line();
  test.start_col = where.column();
  test.end_line = where.line();
  test.origin = origin;
  test.body = std::move(body);
  return test;
}

BodyResult passes() { return std::nullopt; }

BodyResult sums(runner::Bencher& bencher) {
  std::vector<std::uint64_t> values(64);
  std::iota(values.begin(), values.end(), 1);
  bencher.iter([&] { return std::accumulate(values.begin(), values.end(), std::uint64_t{0}); });
  return std::nullopt;
}

}  // namespace

int main() {
  TestCase ignored = row("ignored; [awkward] \"too\"", &passes);
  ignored.ignore = true;
  ignored.ignore_message = "kept out of normal runs";
  // Sorted by name, as the runner lists and runs a table in its order.
  const std::vector<TestCase> table{
      row("-leading dash", &passes),
      row("back\\slash \\n \\; \\\\ end", &passes),
      row("bench [sum]; of $values", &sums),
      row("blank name with spaces", &passes),
      row("brackets [x] [[y]] ]=] ]==] end", &passes),
      row("dollar $HOME ${VAR} $<CONFIG> @ONLY@", &passes),
      ignored,
      row("non-ASCII gr\u00fc\u00dfe \u2713 \u540d\u524d", &passes),
      row("prefix", &passes, runner::TestOrigin::unit),
      row("prefix and more", &passes),
      row("quotes \"double\" and 'single'", &passes),
      row("regex .*+?^|() {} # hash", &passes),
      row("semi;colon;separated", &passes, runner::TestOrigin::doctest),
  };
  runner::run_driver(table);
  return 0;
}
