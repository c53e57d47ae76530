// Where the suite finds its daemon: the file beside an executable, on a table
// of POSIX and Windows executable paths, and the daemon this build fixed,
// which must be an absolute path to an executable file (the test executables
// lie beside the bundled vant, as brain_split does).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.hpp"
#include "suite/brain_split.hpp"

namespace {

struct BesideRow {
  std::string executable;
  std::string expected;
};

TEST(SuiteDaemonPath, FileBesideAnExecutable) {
  const std::vector<BesideRow> rows = {
      {"/opt/brain_split/bin/brain_split", "/opt/brain_split/bin/vant"},
      {"/brain_split", "/vant"},
      {"/tmp/with blanks/und \xc3\xbc/bin/brain_split", "/tmp/with blanks/und \xc3\xbc/bin/vant"},
      // A backslash in a POSIX folder name is not the last separator.
      {"/tmp/back\\slash/bin/brain_split", "/tmp/back\\slash/bin/vant"},
      {"C:\\Program Files\\brain_split\\brain_split.exe", "C:\\Program Files\\brain_split\\vant"},
      {"Z:/work/build-windows/bin/brain_split.exe", "Z:/work/build-windows/bin/vant"},
      {"\\\\host\\share\\brain_split.exe", "\\\\host\\share\\vant"},
      {"brain_split", "vant"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(brain_split::path_beside(row.executable, "vant"), row.expected) << row.executable;
  }
}

TEST(SuiteDaemonPath, BuiltInDaemonIsAnExecutableFile) {
  const auto daemon = brain_split::built_in_daemon_exe();
  ASSERT_TRUE(daemon.has_value()) << daemon.error().render();
  // Found again on a second call, the same.
  EXPECT_EQ(brain_split::built_in_daemon_exe(), daemon);
  // A path, not a name for the program search to resolve.
  const auto found = platform::find_program(*daemon);
  ASSERT_TRUE(found.has_value()) << *daemon << ": " << found.error().render();
  EXPECT_EQ(*found, *daemon);
  EXPECT_EQ(brain_split::RealDaemonOps().daemon_exe_path(), *daemon);
}

}  // namespace
