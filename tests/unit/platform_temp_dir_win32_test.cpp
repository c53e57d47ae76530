// Temporary directories on Windows: the folder GetTempPathW names (TMP
// first), and a removal that copes with read-only files and files that a
// process still holds open for a moment.
#include "platform/machinery/temp_dir.hpp"

#include "platform/win32/windows.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/env.hpp"

namespace {

namespace fs = std::filesystem;

// Restores TMP when a test changes it.
class PlatformTempDirWin32 : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = platform::env_raw("TMP"); }
  void TearDown() override {
    if (saved_) {
      platform::set_env("TMP", *saved_);
    } else {
      platform::unset_env("TMP");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(PlatformTempDirWin32, TmpIsHonouredAndAMissingOneIsAnErrorValue) {
  auto outer = platform::TempDir::create();
  ASSERT_TRUE(outer);
  platform::set_env("TMP", outer->path());
  EXPECT_EQ(fs::path(platform::temp_directory()), fs::path(outer->path()));
  auto inner = platform::TempDir::create();
  ASSERT_TRUE(inner) << inner.error().render();
  EXPECT_EQ(fs::path(inner->path()).parent_path(), fs::path(outer->path()));

  platform::set_env("TMP", outer->path() + "\\missing");
  auto dir = platform::TempDir::create();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().kind(), platform::ErrorKind::not_found) << dir.error().render();
}

TEST_F(PlatformTempDirWin32, RemovalTakesReadOnlyFilesAndDirectories) {
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const fs::path root(dir->path());
  fs::create_directories(root / "a" / "b");
  std::ofstream(root / "a" / "b" / "locked") << "x";
  std::ofstream(root / "top") << "x";
  for (const fs::path& entry : {root / "a" / "b" / "locked", root / "top", root / "a" / "b"}) {
    ASSERT_TRUE(::SetFileAttributesW(entry.wstring().c_str(), FILE_ATTRIBUTE_READONLY)) << entry;
  }
  dir->remove();
  EXPECT_FALSE(fs::exists(root));
}

// A process that is ending may hold a file in the directory a moment
// longer: the removal waits for it rather than leaving the directory.
TEST_F(PlatformTempDirWin32, RemovalWaitsForAFileHeldOpenBriefly) {
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir);
  const fs::path file = fs::path(dir->path()) / "held";
  // No sharing at all: neither deleting nor opening it succeeds while held.
  const HANDLE held = ::CreateFileW(file.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << ::GetLastError();
  std::thread releaser([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::CloseHandle(held);
  });
  dir->remove();
  releaser.join();
  EXPECT_FALSE(fs::exists(dir->path()));
}

}  // namespace
