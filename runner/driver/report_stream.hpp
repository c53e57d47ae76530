// Who owns standard output: a report that programs read (the JSON lines of a
// run or listing, the JUnit document of a run) owns it alone, and whatever
// else the process and its children would write there goes to standard
// error. The pretty and terse reports share it, as a person reads them with
// the daemon's lines in between.
#pragma once

#include "runner/core/io.hpp"
#include "runner/options/run_options.hpp"

namespace runner {

// Whether the report these options print on standard output is read by
// programs. A listing in the junit format is the pretty listing.
bool report_is_read_by_programs(const RunOptions& options) noexcept;

// Reserves standard output for the report when programs read it; does
// nothing otherwise. Call before any test starts.
IoResult claim_stdout_for_report(const RunOptions& options);

}  // namespace runner
