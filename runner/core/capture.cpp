#include "runner/core/capture.hpp"

#include <cstdio>
#include <iostream>
#include <streambuf>
#include <utility>

#include "platform/console.hpp"
#include "runner/core/output_lock.hpp"

namespace runner {
namespace {

// The calling thread's capture. Trivially destructible on purpose: a print
// made while the thread's other thread_locals are being destroyed (or from a
// static destructor after main) still finds a valid value, and setting it
// registers no exit handler.
thread_local CaptureBuffer* t_capture = nullptr;

enum class StdStream { out, err };

platform::Result<void> write_through(StdStream stream, std::string_view bytes) {
  std::lock_guard lock(output_mutex());
  return stream == StdStream::out ? platform::write_stdout(bytes) : platform::write_stderr(bytes);
}

// Unbuffered on purpose: every piece goes where it belongs at once, so
// nothing is lost when a test dies and nothing is reordered between
// std::cout and std::cerr. It holds no mutable state, so any number of
// threads may write through it at the same time.
class ThreadAwareStreambuf final : public std::streambuf {
 public:
  explicit ThreadAwareStreambuf(StdStream stream) : stream_(stream) {}

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    if (count <= 0) return 0;
    return put({bytes, static_cast<std::size_t>(count)}) ? count : 0;
  }

  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char byte = traits_type::to_char_type(ch);
    return put({&byte, 1}) ? ch : traits_type::eof();
  }

  int sync() override { return 0; }

 private:
  bool put(std::string_view bytes) {
    if (CaptureBuffer* capture = t_capture) {
      capture->append(bytes);
      return true;
    }
    return write_through(stream_, bytes).has_value();
  }

  StdStream stream_;
};

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  bytes_.append(bytes);
}

std::string CaptureBuffer::contents() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::optional<std::string> CaptureBuffer::try_contents() const {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return bytes_;
}

void install_stream_capture() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Whatever the old buffers still hold must come out before the new ones
    // write straight to the descriptors.
    std::cout.flush();
    std::cerr.flush();
    std::clog.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // Never destroyed: the standard streams outlive every static object.
    static auto* const out = new ThreadAwareStreambuf(StdStream::out);
    static auto* const err = new ThreadAwareStreambuf(StdStream::err);
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
    std::clog.rdbuf(err);
  });
}

CaptureBuffer* set_thread_capture(CaptureBuffer* buffer) noexcept { return std::exchange(t_capture, buffer); }

CaptureBuffer* current_thread_capture() noexcept { return t_capture; }

CaptureBuffer* take_thread_capture() noexcept { return set_thread_capture(nullptr); }

void write_to_capture_or_stderr(std::string_view bytes) {
  if (CaptureBuffer* capture = t_capture) {
    capture->append(bytes);
    return;
  }
  // A report that cannot reach standard error has nowhere else to go.
  (void)write_through(StdStream::err, bytes);
}

}  // namespace runner
