// stdout-log and stdout-flood: a broker that logs to its standard output,
// as most daemons run in the foreground do, with text that looks like the
// machine reports' own (JSON, XML, the end of a CDATA section), control
// bytes and bytes that are not UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include "vant/fault_set.hpp"
#include "vant/process_id.hpp"

namespace vant {

// At least how much stdout-flood writes on every brain start, in pieces of
// at most 64 KiB (the broker never holds the whole flood).
inline constexpr std::size_t FLOOD_BYTES = std::size_t{16} << 20;

// The lines stdout-log writes for the start of `brain`.
std::string brain_start_log(Pid brain, unsigned generation);

// Writes the log of a brain start to standard output when stdout-log or
// stdout-flood is set: brain_start_log, then under stdout-flood, from a
// detached thread, a 256 KiB line without a line feed and the noise over and
// over up to FLOOD_BYTES. Errors are ignored: a log nobody reads does not
// stop the broker.
void log_brain_start(const FaultSet& faults, Pid brain, unsigned generation) noexcept;

}  // namespace vant
