/*
 * Exercises whole-file reads, file creation and path queries against real files. Each test gets
 * its own temporary directory from the fixture, puts files there through OutputFile or a standard
 * stream, and reads them back with read_file. Refusals are checked by their error kind, not by
 * their text.
 */
#include "platform/file.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/machinery/temp_dir.hpp"
#include "platform/thread.hpp"

namespace {

class PlatformFile : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so path() finds dir_ filled whenever
  // a test calls it.
  void SetUp() override {
    auto dir = platform::TempDir::create();
    ASSERT_TRUE(dir) << dir.error().render();
    dir_.emplace(std::move(*dir));
  }
  std::string path(const std::string& name) const { return dir_->path() + "/" + name; }

  std::optional<platform::TempDir> dir_;
};

TEST_F(PlatformFile, WritesThenReadsBackBinaryContent) {
  // The explicit length keeps the zero byte and what follows; without it the string would end
  // after the first letter.
  const std::string content("a\0b\xFF\n", 5);
  {
    // The inner block destroys the file object before the content is read back.
    auto file = platform::OutputFile::create(path("out"));
    ASSERT_TRUE(file) << file.error().render();
    ASSERT_TRUE(file->write_all(content));
  }
  EXPECT_EQ(platform::read_file(path("out")), content);

  // Creating again empties the file.
  { ASSERT_TRUE(platform::OutputFile::create(path("out"))); }
  EXPECT_EQ(platform::read_file(path("out")), "");
}

TEST_F(PlatformFile, RefusesADirectory) {
  std::filesystem::create_directory(path("dir"));
  auto result = platform::read_file(path("dir"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), platform::ErrorKind::invalid_input);
}

TEST_F(PlatformFile, MissingFileAndSizeCap) {
  auto missing = platform::read_file(path("nothing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), platform::ErrorKind::not_found);

  // The temporary stream is flushed and closed at the end of this statement, so the reads below
  // see all ten bytes.
  std::ofstream(path("big")) << "0123456789";
  // The cap is inclusive: ten bytes pass with a cap of 10, while a cap of 9 gives an error rather
  // than the first nine bytes.
  EXPECT_EQ(platform::read_file(path("big"), 10), "0123456789");
  auto capped = platform::read_file(path("big"), 9);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind(), platform::ErrorKind::invalid_data);
}

// The read loop on a file beyond one read, run on a thread whose stack is
// too small for a read buffer of 64 KiB: workers may have stacks that small.
TEST_F(PlatformFile, ReadsWholeFilesOnASmallStack) {
  std::string big(200'000, '\0');
  // The repeating alphabet exposes misplaced chunks: 65536 leaves a remainder of 16 when divided
  // by 26, so a block shifted by 64 KiB would not match.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::ofstream(path("big"), std::ios::binary) << big;

  const struct {
    std::string file;
    std::size_t max_bytes;
    std::optional<std::string> content;  // nothing: refused as too large
  } rows[] = {
      {path("big"), big.size(), big},
      {path("big"), big.size() - 1, std::nullopt},
  };
  // Filled by the thread and looked at only after the join, so no lock is needed.
  std::vector<platform::Result<std::string>> results;
  auto thread = platform::Thread::start("small stack", 64 * 1024, [&] {
    for (const auto& row : rows) results.push_back(platform::read_file(row.file, row.max_bytes));
  });
  ASSERT_TRUE(thread) << thread.error().render();
  EXPECT_EQ(thread->join(), nullptr);
  // Guards the loop below, which uses one index for both lists.
  ASSERT_EQ(results.size(), std::size(rows));
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(rows[i].file + " up to " + std::to_string(rows[i].max_bytes));
    if (rows[i].content) {
      ASSERT_TRUE(results[i]) << results[i].error().render();
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing 200,000 bytes twice.
      EXPECT_TRUE(*results[i] == *rows[i].content);
    } else {
      ASSERT_FALSE(results[i]);
      EXPECT_EQ(results[i].error().kind(), platform::ErrorKind::invalid_data);
    }
  }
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
