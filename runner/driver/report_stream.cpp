/*
 * Reserves standard output when the chosen format and the listing flag call for it; in other cases
 * it succeeds without touching the stream.
 */
#include "runner/driver/report_stream.hpp"

#include "platform/report_output.hpp"

namespace runner {

bool report_is_read_by_programs(const RunOptions& options) noexcept {
  return options.format == ReportFormat::Json || (options.format == ReportFormat::Junit && !options.list);
}

IoResult claim_stdout_for_report(const RunOptions& options) {
  if (!report_is_read_by_programs(options)) return {};
  return platform::reserve_stdout_for_report();
}

}  // namespace runner
