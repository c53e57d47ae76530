/*
 * Reads whole files under a size limit, answers questions about paths, and writes output files
 * through an owned handle. read_file() opens first and then checks the open handle, so the type
 * and size it judges belong to the file it reads. An OutputFile keeps its handle in a State on the
 * heap; moving the object hands that over and leaves the source closed.
 */
#include "platform/file.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/write_all.hpp"

#include "platform/win32/windows.hpp"

#include <algorithm>

namespace platform {
namespace {

Error too_large(const std::string& path, std::size_t max_bytes) {
  return Error(ErrorKind::invalid_data, path + " is larger than " + std::to_string(max_bytes) + " bytes");
}

}  // namespace

Result<std::string> read_file(const std::string& path, std::size_t max_bytes) {
  // Backup semantics so that a directory opens too and is refused below
  // with the same error as every other file that is not a regular one.
  win32::UniqueFileHandle file(::CreateFileW(win32::wide(path).c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::unexpected(Error::last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  // A pipe or console fails the disk test, a directory the attribute test. A failed information
  // call ends in the same error, so `info` is filled in whenever the code goes on.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(Error(ErrorKind::invalid_input, path + " is not a regular file"));
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return std::unexpected(too_large(path, max_bytes));
  // Read straight into the string (worker stacks can be small), with room
  // for one byte more than the size seen, so a file that grew is noticed.
  std::string content;
  content.reserve(static_cast<std::size_t>(size) + 1);
  for (;;) {
    const std::size_t used = content.size();
    // Only a file that outgrew the size seen gets here with a full string; doubling keeps the
    // copying low.
    if (content.capacity() == used) content.reserve(std::max<std::size_t>(2 * used, 4096));
    std::size_t room = std::min<std::size_t>(content.capacity() - used, 1u << 30);
    // One byte past the limit is enough to prove the file too large. With max_bytes 10 and nothing
    // read, room becomes 11: an eleventh byte is refused below, while exactly 10 bytes pass. The
    // subtraction cannot wrap, since a longer content has already returned.
    if (max_bytes - used < room) room = max_bytes - used + 1;
    content.resize(used + room);
    DWORD got = 0;
    const BOOL ok = ::ReadFile(file.get(), content.data() + used, static_cast<DWORD>(room), &got, nullptr);
    // Saved at once, before another call can replace the thread's last error.
    const DWORD read_error = ok ? ERROR_SUCCESS : ::GetLastError();
    content.resize(used + got);
    if (!ok) return std::unexpected(Error::from_os(static_cast<int>(read_error)));
    // Only a read of zero bytes is the end; a short read just goes round again.
    if (got == 0) break;
    if (content.size() > max_bytes) return std::unexpected(too_large(path, max_bytes));
  }
  return content;
}

bool path_exists(const std::string& path) noexcept {
  try {
    // Any failure of the query counts as absent, denied access included.
    return ::GetFileAttributesW(win32::wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  } catch (...) {
    return false;
  }
}

bool is_directory(const std::string& path) noexcept {
  try {
    const DWORD attributes = ::GetFileAttributesW(win32::wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  } catch (...) {
    return false;
  }
}

struct OutputFile::State {
  win32::UniqueFileHandle file;
};

Result<OutputFile> OutputFile::create(const std::string& path) {
  // CREATE_ALWAYS empties a file that already exists.
  win32::UniqueFileHandle file(::CreateFileW(win32::wide(path).c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(Error::last_os_error());
  return OutputFile(std::make_unique<State>(State{std::move(file)}));
}

OutputFile::OutputFile(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

Result<void> OutputFile::write_all(std::string_view bytes) {
  // A moved-from object has no state, so this is reported instead of following a null pointer.
  if (!state_) return std::unexpected(Error(ErrorKind::invalid_input, "file is closed"));
  return win32::write_all_handle(state_->file.get(), bytes);
}

}  // namespace platform
