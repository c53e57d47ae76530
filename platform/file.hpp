// Files: read a whole file, and a file created (truncated) for writing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

// The whole content of a regular file. Refuses what is not a regular file
// (directory, FIFO, device: no blocking), and files larger than max_bytes
// (ErrorKind::invalid_data).
[[nodiscard]] Result<std::string> read_file(const std::string& path, std::size_t max_bytes = 64u << 20);

bool path_exists(const std::string& path) noexcept;
bool is_directory(const std::string& path) noexcept;

// A file opened for writing, created or emptied. Move-only; closed by its
// destructor.
class OutputFile {
 public:
  [[nodiscard]] static Result<OutputFile> create(const std::string& path);

  OutputFile(OutputFile&&) noexcept;
  OutputFile& operator=(OutputFile&&) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Retried when interrupted; zero bytes accepted is ErrorKind::write_zero.
  [[nodiscard]] Result<void> write_all(std::string_view bytes);

  struct State;  // backend-defined: the open file

 private:
  explicit OutputFile(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace platform
