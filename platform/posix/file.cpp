#include "platform/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/fd.hpp"

namespace platform {

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK so that opening a FIFO without a writer cannot hang; the type
  // check below then refuses it.
  posix::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(Error::last_os_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(Error::last_os_error());
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(Error(ErrorKind::invalid_input, path + " is not a regular file"));
  }
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return std::unexpected(
        Error(ErrorKind::invalid_data, path + " is larger than " + std::to_string(max_bytes) + " bytes"));
  }
  // Read straight into the string, never through a buffer on the stack: a
  // file may be megabytes, and a thread from Thread::start may have as little
  // stack as the system's minimum (16 KiB with glibc). Room for one byte more
  // than fstat saw, so a file that did not change ends after two reads;
  // a growing one gets doubling room, and at most one byte past the cap is
  // read before it is refused.
  std::string content;
  content.reserve(static_cast<std::size_t>(info.st_size) + 1);
  for (;;) {
    const std::size_t used = content.size();
    if (content.capacity() == used) content.reserve(std::max<std::size_t>(2 * used, 4096));
    std::size_t room = content.capacity() - used;
    if (max_bytes - used < room) room = max_bytes - used + 1;
    content.resize(used + room);
    const ssize_t got = ::read(fd.get(), content.data() + used, room);
    const int read_error = got < 0 ? errno : 0;
    content.resize(used + static_cast<std::size_t>(got < 0 ? 0 : got));
    if (got < 0) {
      if (read_error == EINTR) continue;
      return std::unexpected(Error::from_os(read_error));
    }
    if (got == 0) break;
    // The file may grow between fstat and read; the cap holds for what is read.
    if (content.size() > max_bytes) {
      return std::unexpected(
          Error(ErrorKind::invalid_data, path + " is larger than " + std::to_string(max_bytes) + " bytes"));
    }
  }
  return content;
}

bool path_exists(const std::string& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) noexcept {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct OutputFile::State {
  posix::UniqueFd fd;
};

Result<OutputFile> OutputFile::create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return std::unexpected(Error::last_os_error());
  return OutputFile(std::make_unique<State>(State{posix::UniqueFd(fd)}));
}

OutputFile::OutputFile(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

Result<void> OutputFile::write_all(std::string_view bytes) {
  if (!state_) return std::unexpected(Error(ErrorKind::invalid_input, "file is closed"));
  return posix::write_all_fd(state_->fd.get(), bytes);
}

}  // namespace platform
