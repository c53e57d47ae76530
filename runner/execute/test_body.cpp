/*
 * Turns one call of a test's body into an optional payload: nothing for a pass, a text for a
 * returned failure or a Panic, a described payload for any other exception. The scope object swaps
 * the thread's name and capture buffer in its constructor and puts the old ones back in its
 * destructor, so it has to outlive the call.
 */
#include "runner/execute/test_body.hpp"

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/thread.hpp"
#include "runner/core/bencher.hpp"
#include "runner/core/panic.hpp"
#include "runner/core/thread_name.hpp"

namespace runner {

TestThreadScope::TestThreadScope(const std::string& name, CaptureBuffer* buffer, bool on_worker)
    : on_worker_(on_worker), capturing_(buffer != nullptr) {
  if (!on_worker_) {
    previous_os_name_ = current_thread_name();
    platform::set_current_thread_os_name(name);
  }
  // The pointer goes to the caller's string, so that string has to outlive this object.
  previous_name_ = borrow_current_thread_name(&name);
  // A null buffer leaves the thread's present capture as it is.
  if (capturing_) previous_capture_ = set_thread_capture(buffer);
}

TestThreadScope::~TestThreadScope() {
  if (capturing_) set_thread_capture(previous_capture_);
  borrow_current_thread_name(previous_name_);
  if (!on_worker_) platform::set_current_thread_os_name(previous_os_name_);
}

std::optional<PanicPayload> run_body(const TestCase& test, const std::function<BodyResult()>& body) {
  try {
    BodyResult result = body();
    if (result) return text_payload(std::move(*result));
    return std::nullopt;
  } catch (const Panic& panic) {
    return text_payload(panic.message());
  } catch (...) {
    PanicPayload payload = describe_payload(std::current_exception());
    write_panic_report(payload_report_text(payload), test.source_path, test.start_line, test.start_col);
    return payload;
  }
}

BodyResult call_test_body(const TestCase& test) {
  return std::visit(
      [](const auto& fn) -> BodyResult {
        using Fn = std::decay_t<decltype(fn)>;
        if constexpr (std::is_same_v<Fn, TestFn> || std::is_same_v<Fn, DynTestFn>) {
          return fn();
        } else {
          Bencher bencher(Bencher::Mode::single);
          return fn(bencher);
        }
      },
      test.body);
}

}  // namespace runner
