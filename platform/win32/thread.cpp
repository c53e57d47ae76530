#include "platform/thread.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/wide.hpp"

#include "platform/win32/windows.hpp"

#include <bit>
#include <memory>
#include <thread>
#include <utility>

namespace platform {
namespace {

// What the new thread needs; shared with the handle so that a detached
// thread can still finish on its own.
struct Shared {
  std::string name;
  std::function<void()> body;
  std::exception_ptr error;
};

DWORD WINAPI thread_main(void* arg) {
  std::unique_ptr<std::shared_ptr<Shared>> holder(static_cast<std::shared_ptr<Shared>*>(arg));
  Shared& shared = **holder;
  set_current_thread_os_name(shared.name);
  try {
    shared.body();
  } catch (...) {
    shared.error = std::current_exception();
  }
  // Captured state is released here, on the thread that used it.
  shared.body = nullptr;
  return 0;
}

// SetThreadDescription exists from Windows 10 1607 on: looked up at run time
// so that the program still starts on older systems.
using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

SetThreadDescriptionFn set_thread_description() noexcept {
  static const SetThreadDescriptionFn function = [] {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return SetThreadDescriptionFn{nullptr};
    return reinterpret_cast<SetThreadDescriptionFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return function;
}

}  // namespace

struct Thread::State {
  win32::UniqueHandle handle;
  std::shared_ptr<Shared> shared;
};

std::uint64_t current_thread_os_id() noexcept { return ::GetCurrentThreadId(); }

unsigned hardware_threads() noexcept {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  }
  return std::thread::hardware_concurrency();
}

void set_current_thread_os_name(const std::string& name) noexcept {
  try {
    const auto set = set_thread_description();
    if (set == nullptr) return;
    // Wine answers with a success code other than S_OK; only a failure
    // code would mean anything, and a thread without its name still runs.
    [[maybe_unused]] const bool named = SUCCEEDED(set(::GetCurrentThread(), win32::wide(name).c_str()));
  } catch (...) {
  }
}

Result<Thread> Thread::start(const std::string& name, std::size_t stack_size, std::function<void()> body) {
  auto state = std::make_unique<State>();
  state->shared = std::make_shared<Shared>(Shared{name, std::move(body), nullptr});
  auto arg = std::make_unique<std::shared_ptr<Shared>>(state->shared);
  // The size is what the thread reserves; zero takes the executable's default.
  const HANDLE handle =
      ::CreateThread(nullptr, stack_size, thread_main, arg.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // ERROR_MAX_THRDS_REACHED (no more threads for now) maps to ErrorKind::would_block.
  if (handle == nullptr) return std::unexpected(Error::last_os_error());
  arg.release();  // now owned by the thread
  state->handle.reset(handle);
  return Thread(state.release());
}

Thread::Thread(Thread&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Thread old(std::exchange(state_, std::exchange(other.state_, nullptr)));
  }
  return *this;
}

// Closing the handle detaches the thread; it runs on.
Thread::~Thread() { delete state_; }

std::exception_ptr Thread::join() {
  if (state_ == nullptr) return nullptr;
  std::unique_ptr<State> state(std::exchange(state_, nullptr));
  ::WaitForSingleObject(state->handle.get(), INFINITE);
  return state->shared->error;
}

}  // namespace platform
