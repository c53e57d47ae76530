// Breadcrumbs that only a POSIX file system can hold: a FIFO, and symbolic
// links gone wrong (loops, dangling links, links to things that are no
// regular file). One read attempt must give no id at once: never block, never
// read without end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/machinery/spawn.hpp"
#include "platform/machinery/temp_dir.hpp"
#include "suite/brain_split.hpp"

namespace {

namespace fs = std::filesystem;
using brain_split::read_brain_pid;

TEST(SuiteBadBreadcrumb, SymbolicLinksGoneWrongGiveNoId) {
  const auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  const fs::path dir = temp->path();
  std::ofstream(dir / "good") << R"({"pid": 31})";
  fs::create_directory(dir / "a-directory");
  platform::Command mkfifo;
  mkfifo.program = "mkfifo";
  mkfifo.args = {(dir / "fifo").string()};
  const auto made = platform::run_to_completion(mkfifo);
  ASSERT_TRUE(made && made->status.success());

  struct Link {
    const char* name;
    fs::path target;
  };
  const Link links[] = {
      {"self", dir / "self"},  // points at itself
      {"ping", dir / "pong"},  // a loop of two
      {"pong", dir / "ping"},
      {"dangling", dir / "missing"},
      {"to-fifo", dir / "fifo"},  // no writer: opening to read would wait
      {"to-zero", "/dev/zero"},   // endless: reading it whole never ends
      {"to-directory", dir / "a-directory"},
      {"to-good", dir / "good"},
  };
  for (const Link& link : links) fs::create_symlink(link.target, dir / link.name);

  for (const Link& link : links) {
    const bool good = std::string(link.name) == "to-good";
    EXPECT_EQ(read_brain_pid((dir / link.name).string()),
              good ? std::optional<std::uint32_t>(31) : std::nullopt)
        << link.name << " -> " << link.target;
  }
}

TEST(SuiteBadBreadcrumb, FifoGivesNoIdWithoutBlocking) {
  const auto temp = platform::TempDir::create();
  ASSERT_TRUE(temp);
  const std::string path = temp->path() + "/brain.ready";
  platform::Command mkfifo;
  mkfifo.program = "mkfifo";
  mkfifo.args = {path};
  const auto made = platform::run_to_completion(mkfifo);
  ASSERT_TRUE(made.has_value() && made->status.success());
  // Nobody ever writes to the FIFO: a reader that opened it would hang here.
  EXPECT_EQ(read_brain_pid(path), std::nullopt);
}

}  // namespace
