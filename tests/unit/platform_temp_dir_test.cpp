#include "platform/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/env.hpp"

namespace {

namespace fs = std::filesystem;

// Restores TMPDIR when a test changes it.
class PlatformTempDir : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::env_raw("TMPDIR"); }
  void TearDown() override {
    if (saved_) {
      platform::set_env("TMPDIR", *saved_);
    } else {
      platform::unset_env("TMPDIR");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(PlatformTempDir, NewDirectoryIsNamedPrivateAndUnique) {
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
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(seen.insert(dir->path()).second);
    dirs.push_back(std::move(*dir));
  }
}

TEST_F(PlatformTempDir, TmpdirIsHonouredAndEmptyMeansTmp) {
  auto outer = platform::TempDir::create();
  ASSERT_TRUE(outer);
  platform::set_env("TMPDIR", outer->path());
  EXPECT_EQ(platform::temp_directory(), outer->path());
  auto inner = platform::TempDir::create();
  ASSERT_TRUE(inner) << inner.error().render();
  EXPECT_EQ(fs::path(inner->path()).parent_path(), fs::path(outer->path()));

  platform::set_env("TMPDIR", "");
  EXPECT_EQ(platform::temp_directory(), "/tmp");
  platform::unset_env("TMPDIR");
  EXPECT_EQ(platform::temp_directory(), "/tmp");
}

TEST_F(PlatformTempDir, MissingTmpdirIsAnErrorValue) {
  platform::set_env("TMPDIR", "/nonexistent/platform-test");
  auto dir = platform::TempDir::create();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind(), platform::ErrorKind::not_found);
}

TEST_F(PlatformTempDir, RemovalTakesNestedContentButNotSymlinkTargets) {
  auto outside = platform::TempDir::create();
  ASSERT_TRUE(outside);
  const fs::path keep = fs::path(outside->path()) / "keep.txt";
  std::ofstream(keep) << "precious";

  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const fs::path root(dir->path());
  fs::create_directories(root / "a" / "b" / "c");
  std::ofstream(root / "a" / "b" / "c" / "file") << "x";
  fs::create_directory_symlink(outside->path(), root / "a" / "link_to_dir");
  fs::create_symlink(keep, root / "link_to_file");

  dir->remove();
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_EQ(fs::file_size(keep), 8u);

  dir->remove();  // a second removal is harmless
  EXPECT_TRUE(fs::exists(keep));
}

TEST_F(PlatformTempDir, DestructorAndMoveAssignmentRemove) {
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
TEST_F(PlatformTempDir, RemovalFinishesWhileAnotherProcessDeletesEntries) {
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
