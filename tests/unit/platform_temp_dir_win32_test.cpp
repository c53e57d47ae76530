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
#include "platform/win32/wide.hpp"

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

// Blanks and non-ASCII letters in the folder's name are taken as they are.
TEST_F(PlatformTempDirWin32, TmpWithBlanksOrNonAsciiNamesIsHonoured) {
  auto outer = platform::TempDir::create();
  ASSERT_TRUE(outer);
  for (const std::string name : {"with blank", "gr\u00fc\u00dfe \u65e5\u672c", " leading blank"}) {
    const fs::path folder = fs::path(platform::win32::wide(outer->path())) / platform::win32::wide(name);
    ASSERT_TRUE(fs::create_directory(folder)) << name;
    platform::set_env("TMP", platform::win32::narrow(folder.wstring()));
    EXPECT_FALSE(platform::temp_directory_notice()) << name;
    auto inner = platform::TempDir::create();
    ASSERT_TRUE(inner) << name << ": " << inner.error().render();
    EXPECT_EQ(fs::path(platform::win32::wide(inner->path())).parent_path(), folder) << name;
  }
}

// A folder name longer than MAX_PATH: the directories go to the Windows
// folder's Temp, and the notice says so, naming that folder.
TEST_F(PlatformTempDirWin32, TmpLongerThanMaxPathIsReplacedAndTheNoticeSaysWhere) {
  auto outer = platform::TempDir::create();
  ASSERT_TRUE(outer);
  const std::string too_long = outer->path() + "\\" + std::string(150, 'x') + "\\" + std::string(150, 'y');
  platform::set_env("TMP", too_long);
  const std::string used = platform::temp_directory();
  EXPECT_EQ(used.find("xxxx"), std::string::npos) << used;
  EXPECT_LE(used.size(), static_cast<std::size_t>(MAX_PATH));
  const auto notice = platform::temp_directory_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find(used), std::string::npos) << *notice;
  EXPECT_NE(notice->find("MAX_PATH"), std::string::npos) << *notice;
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir) << dir.error().render();
  EXPECT_EQ(fs::path(dir->path()).parent_path(), fs::path(used));

  platform::set_env("TMP", outer->path());
  EXPECT_FALSE(platform::temp_directory_notice());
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
