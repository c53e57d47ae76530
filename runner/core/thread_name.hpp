// Who the calling thread is in a panic report: its name and the number
// shown beside it.
#pragma once

#include <cstdint>
#include <string>

namespace runner {

// The name shown in panic reports for the calling thread: a borrowed name
// while one is set, else the name given with set_current_thread_name, "main"
// on the main thread, else "<unnamed>". The OS keeps a truncated copy for
// debuggers; set_current_thread_name sets it too.
void set_current_thread_name(std::string name);
std::string current_thread_name();

// Names the calling thread after `name` without copying it (nullptr ends the
// borrowing); returns the previously borrowed name. The caller keeps the
// string alive and unchanged until it borrows again. The OS name is not
// touched: a test's worker thread got it when it was created. Used for every
// test, so it neither allocates nor registers a thread exit handler.
const std::string* borrow_current_thread_name(const std::string* name) noexcept;

// The OS id of the calling thread; when the OS gives none, the runner's own
// number for the thread (1, 2, ... in order of first use).
std::uint64_t current_thread_report_id() noexcept;

}  // namespace runner
