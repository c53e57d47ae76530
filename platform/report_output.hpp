// The stream a report that programs read is written to. Such a report owns
// standard output: the runner keeps a private copy of the stream for it and
// points the process's standard output at standard error, so that whatever
// else would write there (children started with inherited streams, code that
// writes to the descriptor or handle directly) cannot break the document.
#pragma once

#include <string_view>

#include "platform/error.hpp"

namespace platform {

// Keeps standard output for write_report alone and makes the process's
// standard output (POSIX: descriptor 1; Windows: the standard handle that
// children inherit and the C runtime's descriptor 1) a copy of standard
// error. The private copy is not inherited by children. Call it before any
// thread or child is started; a second call does nothing. On failure nothing
// has changed.
Result<void> reserve_stdout_for_report();

// Writes every byte to the report's stream: the private copy once standard
// output is reserved, standard output itself before (as write_stdout).
Result<void> write_report(std::string_view bytes);

}  // namespace platform
