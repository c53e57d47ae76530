#include "platform/file.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/temp_dir.hpp"

namespace {

class PlatformFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = platform::TempDir::create();
    ASSERT_TRUE(dir) << dir.error().render();
    dir_.emplace(std::move(*dir));
  }
  std::string path(const std::string& name) const { return dir_->path() + "/" + name; }

  std::optional<platform::TempDir> dir_;
};

TEST_F(PlatformFile, WritesThenReadsBackBinaryContent) {
  const std::string content("a\0b\xFF\n", 5);
  {
    auto file = platform::OutputFile::create(path("out"));
    ASSERT_TRUE(file) << file.error().render();
    ASSERT_TRUE(file->write_all(content));
  }
  EXPECT_EQ(platform::read_file(path("out")), content);

  // Creating again empties the file.
  { ASSERT_TRUE(platform::OutputFile::create(path("out"))); }
  EXPECT_EQ(platform::read_file(path("out")), "");
}

TEST_F(PlatformFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(path("dir"));
  for (const char* name : {"fifo", "dir"}) {
    auto result = platform::read_file(path(name));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind(), platform::ErrorKind::invalid_input) << name;
  }
}

TEST_F(PlatformFile, MissingFileAndSizeCap) {
  auto missing = platform::read_file(path("nothing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), platform::ErrorKind::not_found);

  std::ofstream(path("big")) << "0123456789";
  EXPECT_EQ(platform::read_file(path("big"), 10), "0123456789");
  auto capped = platform::read_file(path("big"), 9);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind(), platform::ErrorKind::invalid_data);
}

TEST_F(PlatformFile, ExistenceQueries) {
  std::ofstream(path("f")) << "x";
  EXPECT_TRUE(platform::path_exists(path("f")));
  EXPECT_FALSE(platform::is_directory(path("f")));
  EXPECT_TRUE(platform::is_directory(dir_->path()));
  EXPECT_FALSE(platform::path_exists(path("nope")));
  EXPECT_FALSE(platform::is_directory(path("nope")));
}

TEST_F(PlatformFile, CreateInMissingDirectoryIsAnError) {
  auto file = platform::OutputFile::create(path("no/such/dir"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind(), platform::ErrorKind::not_found);
}

}  // namespace
