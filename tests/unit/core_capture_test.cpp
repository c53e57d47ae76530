// Per-thread capture of std::cout, std::cerr and std::clog: a capturing
// thread's writes land in its own buffer in the order written, other threads
// write straight through to the real descriptors.
#include "runner/core/capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class StreamCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { runner::install_stream_capture(); }
  void TearDown() override { runner::set_thread_capture(nullptr); }
};

TEST_F(StreamCapture, AllThreeStreamsLandInTheBufferInOrder) {
  runner::CaptureBuffer buffer;
  runner::set_thread_capture(&buffer);
  std::cout << "out " << 1 << '\n';
  std::cerr << "err " << 2.5 << std::endl;
  std::clog << "log " << std::string(3, 'x') << '\n';
  std::cout << "no newline" << std::flush;
  runner::set_thread_capture(nullptr);
  EXPECT_EQ(buffer.contents(), "out 1\nerr 2.5\nlog xxx\nno newline");
  EXPECT_TRUE(std::cout.good());
}

TEST_F(StreamCapture, PanicReportPathUsesTheCaptureWhenThereIsOne) {
  runner::CaptureBuffer buffer;
  runner::set_thread_capture(&buffer);
  runner::write_to_capture_or_stderr("report bytes");
  runner::set_thread_capture(nullptr);
  EXPECT_EQ(buffer.contents(), "report bytes");

  ::testing::internal::CaptureStderr();
  runner::write_to_capture_or_stderr("to stderr");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr");
}

TEST_F(StreamCapture, SetReturnsThePreviousAndTakeLeavesNone) {
  runner::CaptureBuffer first;
  runner::CaptureBuffer second;
  EXPECT_EQ(runner::set_thread_capture(&first), nullptr);
  EXPECT_EQ(runner::set_thread_capture(&second), &first);
  EXPECT_EQ(runner::current_thread_capture(), &second);

  std::cout << "kept";
  EXPECT_EQ(runner::take_thread_capture(), &second);
  EXPECT_EQ(runner::current_thread_capture(), nullptr);
  EXPECT_EQ(runner::take_thread_capture(), nullptr);

  ::testing::internal::CaptureStdout();
  std::cout << "after take";
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "after take");
  EXPECT_EQ(second.contents(), "kept");
  EXPECT_EQ(first.contents(), "");
  EXPECT_EQ(second.try_contents(), "kept");
}

// The main thread has no capture while a worker does: the worker's text
// stays in its buffer, the main thread's reaches the real descriptors.
TEST_F(StreamCapture, ThreadWithoutCaptureWritesThrough) {
  runner::CaptureBuffer buffer;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  std::thread worker([&] {
    runner::set_thread_capture(&buffer);
    std::cout << "worker out\n";
    std::cerr << "worker err\n";
    runner::set_thread_capture(nullptr);
  });
  worker.join();
  std::cout << "main out\n";
  std::cerr << "main err\n";
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "main out\n");
  EXPECT_EQ(err, "main err\n");
  EXPECT_EQ(buffer.contents(), "worker out\nworker err\n");
}

// Many threads printing at once, each line in several pieces: every buffer
// holds exactly its own thread's lines, whole and in order.
TEST_F(StreamCapture, ConcurrentWritersEachGetOnlyTheirOwnOutput) {
  constexpr std::size_t THREADS = 8;
  constexpr int LINES = 300;
  std::vector<runner::CaptureBuffer> buffers(THREADS);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < THREADS; ++i) {
    threads.emplace_back([&buffers, i] {
      runner::set_thread_capture(&buffers[i]);
      for (int line = 0; line < LINES; ++line) {
        std::cout << "thread " << i << " line " << line << '\n';
        if (line % 10 == 0) std::cerr << "err " << i << '\n';
      }
      runner::set_thread_capture(nullptr);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < THREADS; ++i) {
    SCOPED_TRACE(i);
    std::string expected;
    for (int line = 0; line < LINES; ++line) {
      expected += "thread " + std::to_string(i) + " line " + std::to_string(line) + "\n";
      if (line % 10 == 0) expected += "err " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(buffers[i].contents(), expected);
  }
}

// Threads without a capture share the real stream: separate pieces of one
// line may interleave between threads, but each piece is written whole and
// no byte is lost. Every line here is a single piece, so it must arrive intact.
TEST_F(StreamCapture, ConcurrentWritesThroughLoseNothing) {
  constexpr int THREADS = 4;
  constexpr int LINES = 100;
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([i] {
      const std::string piece = "t" + std::to_string(i) + "\n";
      for (int line = 0; line < LINES; ++line) std::cout << piece;
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.size(), static_cast<std::size_t>(THREADS * LINES * 3));
  for (int i = 0; i < THREADS; ++i) {
    const std::string line = "t" + std::to_string(i) + "\n";
    std::size_t count = 0;
    for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++count;
    EXPECT_EQ(count, static_cast<std::size_t>(LINES)) << i;
  }
}

TEST_F(StreamCapture, InstallingAgainChangesNothing) {
  std::streambuf* const installed = std::cout.rdbuf();
  runner::install_stream_capture();
  EXPECT_EQ(std::cout.rdbuf(), installed);
  EXPECT_EQ(std::clog.rdbuf(), std::cerr.rdbuf());
}

}  // namespace
