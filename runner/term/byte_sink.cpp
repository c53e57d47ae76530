// The standard-output sink over the platform's unbuffered writer.
#include "runner/term/byte_sink.hpp"

#include "platform/report_output.hpp"

namespace runner {
namespace {

class StdoutSink final : public ByteSink {
 public:
  IoResult write_all(std::string_view bytes) override { return platform::write_report(bytes); }
  IoResult flush() override { return {}; }
};

}  // namespace

std::unique_ptr<ByteSink> stdout_sink() { return std::make_unique<StdoutSink>(); }

}  // namespace runner
