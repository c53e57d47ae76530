/*
 * Writes text directly to the standard descriptors, bypassing stdio buffers; the result of the
 * write is ignored.
 */
#include "vant/std_streams.hpp"

#include <unistd.h>

#include "platform/posix/fd.hpp"

namespace vant {

void write_stdout(std::string_view text) noexcept {
  (void)platform::posix::write_all_fd(STDOUT_FILENO, text);
}
void write_stderr(std::string_view text) noexcept {
  (void)platform::posix::write_all_fd(STDERR_FILENO, text);
}

}  // namespace vant
