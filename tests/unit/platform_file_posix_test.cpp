// Files only POSIX has: a FIFO, and a /proc file whose size fstat gets wrong.
#include "platform/file.hpp"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/machinery/temp_dir.hpp"
#include "platform/thread.hpp"

namespace {

TEST(PlatformFilePosix, RefusesAFifoWithoutBlocking) {
  auto dir = platform::TempDir::create();
  ASSERT_TRUE(dir) << dir.error().render();
  const std::string fifo = dir->path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto result = platform::read_file(fifo);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), platform::ErrorKind::invalid_input);
}

// A /proc file says 0 bytes: the loop reads on until the end, on a small
// stack, and the cap still holds.
TEST(PlatformFilePosix, ReadsAProcFileWhoseSizeIsUnknown) {
  std::ifstream auxv_stream("/proc/self/auxv", std::ios::binary);
  const std::string auxv((std::istreambuf_iterator<char>(auxv_stream)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(auxv.empty());
  platform::Result<std::string> whole = std::string(), capped = std::string();
  auto thread = platform::Thread::start("small stack", 64 * 1024, [&] {
    whole = platform::read_file("/proc/self/auxv", auxv.size());
    capped = platform::read_file("/proc/self/auxv", auxv.size() - 1);
  });
  ASSERT_TRUE(thread) << thread.error().render();
  EXPECT_EQ(thread->join(), nullptr);
  ASSERT_TRUE(whole) << whole.error().render();
  EXPECT_TRUE(*whole == auxv);
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind(), platform::ErrorKind::invalid_data);
}

}  // namespace
