#include "vant/win32/console_events.hpp"

namespace vant {
namespace {

// Waited for by the console handler of a closing console, so the broker can
// stop its brains before Windows ends the process.
constexpr DWORD CLOSE_GRACE_MS = 5000;

// Set by the console handler (another thread); both events live as long as
// the handler is installed.
HANDLE g_stop_event = nullptr;
HANDLE g_done_event = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
  ::SetEvent(g_stop_event);
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
    ::WaitForSingleObject(g_done_event, CLOSE_GRACE_MS);
  return TRUE;
}

}  // namespace

ConsoleEvents::ConsoleEvents()
    : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  g_stop_event = stop_.get();
  g_done_event = done_.get();
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

ConsoleEvents::~ConsoleEvents() {
  ::SetEvent(done_.get());
  ::SetConsoleCtrlHandler(on_console_event, FALSE);
}

}  // namespace vant
