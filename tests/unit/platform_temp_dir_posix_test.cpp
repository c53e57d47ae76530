// Temporary directories on POSIX: TMPDIR, owner-only permissions, symlinks
// that the removal must not follow.
#include "platform/machinery/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.hpp"

namespace {

namespace fs = std::filesystem;

// Restores TMPDIR when a test changes it.
class PlatformTempDirPosix : public ::testing::Test {
 protected:
  // The optional keeps an unset TMPDIR apart from an empty one, so TearDown can bring back either
  // state. It runs after a failed ASSERT too, so tests may change the variable freely.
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

TEST_F(PlatformTempDirPosix, NewDirectoryIsPrivate) {
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir) << dir.error().render();
  // The mask keeps the permission bits and drops the file type: owner_all is 0700, nothing for
  // group or others.
  EXPECT_EQ(fs::status(dir->path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PlatformTempDirPosix, TmpdirIsHonouredAndEmptyMeansTmp) {
  // Created before TMPDIR changes, so it lies in the usual place and can serve as the new one.
  auto outer = platform::TempDir::create();
  ASSERT_TRUE(outer);
  platform::set_env("TMPDIR", outer->path());
  EXPECT_EQ(platform::temp_directory(), outer->path());
  auto inner = platform::TempDir::create();
  ASSERT_TRUE(inner) << inner.error().render();
  EXPECT_EQ(fs::path(inner->path()).parent_path(), fs::path(outer->path()));

  // Set but empty and not set at all are two states of the environment; both must fall back to
  // /tmp.
  platform::set_env("TMPDIR", "");
  EXPECT_EQ(platform::temp_directory(), "/tmp");
  platform::unset_env("TMPDIR");
  EXPECT_EQ(platform::temp_directory(), "/tmp");
}

TEST_F(PlatformTempDirPosix, MissingTmpdirIsAnErrorValue) {
  // The missing parent is neither created nor replaced by /tmp.
  platform::set_env("TMPDIR", "/nonexistent/platform-test");
  auto dir = platform::TempDir::create();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind(), platform::ErrorKind::not_found);
}

TEST_F(PlatformTempDirPosix, RemovalTakesNestedContentButNotSymlinkTargets) {
  auto outside = platform::TempDir::create();
  ASSERT_TRUE(outside);
  const fs::path keep = fs::path(outside->path()) / "keep.txt";
  std::ofstream(keep) << "precious";

  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const fs::path root(dir->path());
  fs::create_directories(root / "a" / "b" / "c");
  std::ofstream(root / "a" / "b" / "c" / "file") << "x";
  // One link to a directory, deep in the tree, and one to a file at its top. A removal that
  // followed the first would delete keep.txt through it.
  fs::create_directory_symlink(outside->path(), root / "a" / "link_to_dir");
  fs::create_symlink(keep, root / "link_to_file");

  dir->remove();
  // symlink_status looks at the name itself without following a link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
  EXPECT_TRUE(fs::exists(keep));
  // "precious" has 8 bytes, so the target was not emptied either.
  EXPECT_EQ(fs::file_size(keep), 8u);

  dir->remove();  // a second removal is harmless
  EXPECT_TRUE(fs::exists(keep));
}

}  // namespace
