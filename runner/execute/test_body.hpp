// Calling a test's body on the thread that runs its job: the thread made the
// test's for the call (its name in reports and its capture buffer), the body
// of any kind called in place, and what it left behind.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "runner/core/capture.hpp"
#include "runner/execute/classify.hpp"
#include "runner/core/test_case.hpp"

namespace runner {

// Makes the calling thread the test's for the duration of its body: the
// test's name and its capture buffer, both borrowed from the job and given
// back afterwards, so that a job run inline leaves the driver's thread as it
// found it. Only a job run inline changes the OS name (and back): a worker
// got its OS name when it was created. Nothing here allocates on a worker.
class TestThreadScope {
 public:
  TestThreadScope(const std::string& name, CaptureBuffer* buffer, bool on_worker);
  ~TestThreadScope();
  TestThreadScope(const TestThreadScope&) = delete;
  TestThreadScope& operator=(const TestThreadScope&) = delete;

 private:
  bool on_worker_;
  bool capturing_;
  std::string previous_os_name_;
  const std::string* previous_name_ = nullptr;
  CaptureBuffer* previous_capture_ = nullptr;
};

// Runs the body and returns what it left behind: nothing on success, the
// returned failure text, or the payload of what it threw. An exception that
// did not come through panic() gets its report here, at the test's
// declaration.
std::optional<PanicPayload> run_body(const TestCase& test, const std::function<BodyResult()>& body);

// Calls the test's body where it is, without copying it; a benchmark run as
// a test gets one call of its closure, with nothing measured.
BodyResult call_test_body(const TestCase& test);

}  // namespace runner
