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
#include "tests/fixtures/fixture_row.hpp"

namespace {

using runner::BodyResult;
using runner::TestCase;

using fixtures::fixture_row;

BodyResult passes() { return std::nullopt; }

BodyResult sums(runner::Bencher& bencher) {
  std::vector<std::uint64_t> values(64);
  std::iota(values.begin(), values.end(), 1);
  bencher.iter([&] { return std::accumulate(values.begin(), values.end(), std::uint64_t{0}); });
  return std::nullopt;
}

}  // namespace

int main() {
  TestCase ignored = fixture_row("ignored; [awkward] \"too\"", &passes);
  ignored.ignore = true;
  ignored.ignore_message = "kept out of normal runs";
  // Sorted by name, as the runner lists and runs a table in its order.
  const std::vector<TestCase> table{
      fixture_row("-leading dash", &passes),
      fixture_row("back\\slash \\n \\; \\\\ end", &passes),
      fixture_row("bench [sum]; of $values", &sums),
      fixture_row("blank name with spaces", &passes),
      fixture_row("brackets [x] [[y]] ]=] ]==] end", &passes),
      fixture_row("dollar $HOME ${VAR} $<CONFIG> @ONLY@", &passes),
      ignored,
      fixture_row("non-ASCII gr\u00fc\u00dfe \u2713 \u540d\u524d", &passes),
      fixture_row("prefix", &passes, runner::TestOrigin::unit),
      fixture_row("prefix and more", &passes),
      fixture_row("quotes \"double\" and 'single'", &passes),
      fixture_row("regex .*+?^|() {} # hash", &passes),
      fixture_row("semi;colon;separated", &passes, runner::TestOrigin::doctest),
  };
  runner::run_driver(table);
  return 0;
}
