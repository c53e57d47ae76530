#include "platform/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <limits.h>

#include <memory>
#include <thread>
#include <utility>

namespace platform {
namespace {

// Linux keeps 15 bytes of a thread name plus the terminating NUL.
constexpr std::size_t OS_NAME_MAX = 15;

// The longest prefix of at most OS_NAME_MAX bytes that does not split a UTF-8
// character or run into a NUL.
std::string os_thread_name(const std::string& name) {
  std::string out = name.substr(0, name.find('\0'));
  if (out.size() <= OS_NAME_MAX) return out;
  std::size_t cut = OS_NAME_MAX;
  while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
  out.resize(cut);
  return out;
}

std::size_t page_size() noexcept {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

std::size_t usable_stack_size(std::size_t requested) noexcept {
  // glibc defines PTHREAD_STACK_MIN as a sysconf() call (a long); it is
  // always positive.
  const auto minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  std::size_t size = requested < minimum ? minimum : requested;
  const std::size_t page = page_size();
  if (size % page != 0) size += page - size % page;
  return size;
}

// What the new thread needs; shared with the handle so that a detached
// thread can still finish on its own.
struct Shared {
  std::string name;
  std::function<void()> body;
  std::exception_ptr error;
};

extern "C" void* thread_main(void* arg) {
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
  return nullptr;
}

}  // namespace

struct Thread::State {
  pthread_t handle;
  std::shared_ptr<Shared> shared;
};

std::uint64_t current_thread_os_id() noexcept { return static_cast<std::uint64_t>(::gettid()); }

unsigned hardware_threads() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::thread::hardware_concurrency();
}

void set_current_thread_os_name(const std::string& name) noexcept {
  try {
    (void)::pthread_setname_np(::pthread_self(), os_thread_name(name).c_str());
  } catch (...) {
    // Only allocation can throw here; a thread without its OS name still runs.
  }
}

Result<Thread> Thread::start(const std::string& name, std::size_t stack_size, std::function<void()> body) {
  auto shared = std::make_shared<Shared>(Shared{name, std::move(body), nullptr});

  pthread_attr_t attr;
  if (const int rc = ::pthread_attr_init(&attr); rc != 0) return std::unexpected(Error::from_os(rc));
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { ::pthread_attr_destroy(attr); }
  } guard{&attr};
  if (const int rc = ::pthread_attr_setstacksize(&attr, usable_stack_size(stack_size)); rc != 0) {
    return std::unexpected(Error::from_os(rc));
  }

  auto state = std::make_unique<State>();
  state->shared = shared;
  auto arg = std::make_unique<std::shared_ptr<Shared>>(std::move(shared));
  // EAGAIN (no more threads for now) maps to ErrorKind::would_block.
  if (const int rc = ::pthread_create(&state->handle, &attr, thread_main, arg.get()); rc != 0) {
    return std::unexpected(Error::from_os(rc));
  }
  arg.release();  // now owned by the thread
  return Thread(state.release());
}

Thread::Thread(Thread&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    Thread old(std::exchange(state_, std::exchange(other.state_, nullptr)));
  }
  return *this;
}

Thread::~Thread() {
  if (state_ == nullptr) return;
  ::pthread_detach(state_->handle);
  delete state_;
}

std::exception_ptr Thread::join() {
  if (state_ == nullptr) return nullptr;
  std::unique_ptr<State> state(std::exchange(state_, nullptr));
  ::pthread_join(state->handle, nullptr);
  return state->shared->error;
}

}  // namespace platform
