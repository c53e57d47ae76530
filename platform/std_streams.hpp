// The standard streams as a runner needs them from its first moment: a
// closed stream stays closed for what the runner writes, and a reader that
// goes away is an error to report, not the end of the process.
#pragma once

namespace platform {

// Writes to a stream whose reader has gone fail with ErrorKind::broken_pipe
// instead of ending the process (POSIX: SIGPIPE ignored; Windows: nothing to
// do, a failed write is already an error).
void report_broken_pipes_as_errors() noexcept;

// Makes the C and C++ standard streams pass bytes unchanged (Windows: the C
// runtime's text mode would turn "\n" into "\r\n" and stop reading input at
// a Ctrl-Z byte; POSIX: nothing to do).
void use_binary_standard_streams() noexcept;

// Puts a placeholder on each standard stream the process was started without
// (POSIX: descriptors 0, 1 or 2 closed), so that no file the process opens
// later takes its place and receives what is meant for that stream. The
// placeholder behaves like the closed stream: standard output and error
// refuse every write, standard input every read (POSIX: /dev/null opened for
// the other direction, EBADF). Call it first thing, before anything is
// opened; children started with inherited streams get the placeholders.
void occupy_closed_standard_streams() noexcept;

}  // namespace platform
