#include "platform/machinery/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(PlatformTempDir, NewDirectoryIsNamedAndUnique) {
  const std::regex name("\\.tmp[A-Za-z0-9]{6}");
  std::set<std::string> seen;
  std::vector<platform::TempDir> dirs;
  for (int i = 0; i < 20; ++i) {
    auto dir = platform::TempDir::create();
    ASSERT_TRUE(dir) << dir.error().render();
    const fs::path path(dir->path());
    EXPECT_TRUE(std::regex_match(path.filename().string(), name)) << path;
    EXPECT_EQ(path.parent_path(), fs::path(platform::temp_directory()));
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_TRUE(seen.insert(dir->path()).second);
    dirs.push_back(std::move(*dir));
  }
}

TEST(PlatformTempDir, DestructorAndMoveAssignmentRemove) {
  std::string first_path;
  std::string second_path;
  {
    auto first = platform::TempDir::create();
    auto second = platform::TempDir::create();
    ASSERT_TRUE(first && second);
    first_path = first->path();
    second_path = second->path();
    std::ofstream(first_path + "/f") << "x";
    platform::TempDir moved(std::move(*first));
    EXPECT_TRUE(fs::exists(first_path));
    moved = std::move(*second);  // the directory it held goes away now
    EXPECT_FALSE(fs::exists(first_path));
    EXPECT_TRUE(fs::exists(second_path));
  }
  EXPECT_FALSE(fs::exists(second_path));
}

// A daemon still winding down in its home deletes its own files while the
// home is being removed: an entry that vanishes under the removal counts as
// removed, and the directory still goes away as a whole.
TEST(PlatformTempDir, RemovalFinishesWhileAnotherProcessDeletesEntries) {
  constexpr int FILES = 400;
  constexpr int ROUNDS = 30;
  for (int round = 0; round < ROUNDS; ++round) {
    std::string path;
    {
      auto dir = platform::TempDir::create();
      ASSERT_TRUE(dir);
      path = dir->path();
      for (int n = 0; n < FILES; ++n) std::ofstream(path + "/f" + std::to_string(n)) << "x";
      // Deletes from both ends, so it meets the removal wherever that starts.
      std::thread deleter([&path] {
        for (int n = 0; n < FILES / 2; ++n) {
          std::error_code ignored;
          fs::remove(path + "/f" + std::to_string(n), ignored);
          fs::remove(path + "/f" + std::to_string(FILES - 1 - n), ignored);
        }
      });
      dir->remove();
      deleter.join();
      ASSERT_FALSE(fs::exists(path)) << "round " << round;
    }
    EXPECT_FALSE(fs::exists(path));
  }
}

}  // namespace
