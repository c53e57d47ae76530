#include "vant/win32/stand_in.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handle.hpp"
#include "vant/home_dir.hpp"
#include "vant/status_reply.hpp"
#include "vant/win32/home_state.hpp"
#include "vant/win32/spawn_self.hpp"
#include "vant/win32/status_pipe.hpp"

namespace vant {
namespace {

// How far the published breadcrumb's last access is set back before its
// last write: far beyond the file system's timestamp granularity.
constexpr std::uint64_t UNREAD_MARGIN = 10'000'000;  // 1 s in 100 ns ticks

struct StandInOptions {
  std::optional<std::uint64_t> broker_handle;
  std::optional<std::uint64_t> pipe_handle;
  Pid broker = 0;
  Pid brain = 0;
  unsigned generation = 0;
  bool publish = true;
};

Outcome<StandInOptions> parse_options(std::span<const std::string> args) {
  StandInOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--no-breadcrumb") {
      options.publish = false;
      continue;
    }
    if (i + 1 == args.size())
      return std::unexpected(Failure{EXIT_USAGE, "stand-in: " + args[i] + " needs a value"});
    const std::string& value = args[i + 1];
    const auto parse = [&](auto& out) {
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
      return error == std::errc{} && end == value.data() + value.size();
    };
    std::uint64_t handle = 0;
    bool parsed = false;
    if (args[i] == "--broker-handle")
      parsed = parse(handle) && (options.broker_handle = handle).has_value();
    else if (args[i] == "--pipe-handle")
      parsed = parse(handle) && (options.pipe_handle = handle).has_value();
    else if (args[i] == "--broker")
      parsed = parse(options.broker);
    else if (args[i] == "--brain")
      parsed = parse(options.brain);
    else if (args[i] == "--generation")
      parsed = parse(options.generation);
    if (!parsed) return std::unexpected(Failure{EXIT_USAGE, "stand-in: bad option " + args[i] + " " + value});
    ++i;
  }
  if (!options.broker_handle || !options.pipe_handle)
    return std::unexpected(Failure{EXIT_USAGE,
                                   "stand-in: --broker-handle and --pipe-handle are required (started by the "
                                   "broker only)"});
  return options;
}

HANDLE as_handle(std::uint64_t number) {
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
}

std::uint64_t ticks(FILETIME time) { return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// Windows tells nobody when a file is opened, but reading a file whose last
// access lies before its last write moves the access time on (Linux with
// relatime or strictatime, hence Wine; Windows where access times are
// kept). The breadcrumb is published with its access time set back, so its
// first read shows.
Outcome<void> publish_unread(const Home& home, Pid brain, unsigned generation) {
  auto temp = write_temp_file(home, BREADCRUMB_NAME, breadcrumb_json(brain, generation));
  if (!temp) return std::unexpected(temp.error());
  {
    const UniqueFileHandle file(::CreateFileW(home_file(home, *temp).c_str(),
                                              FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    FILETIME written{};
    if (!file.valid() || !::GetFileTime(file.get(), nullptr, nullptr, &written)) {
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot inspect " + *temp, static_cast<int>(::GetLastError())));
    }
    const std::uint64_t earlier = ticks(written) - UNREAD_MARGIN;
    const FILETIME accessed{static_cast<DWORD>(earlier), static_cast<DWORD>(earlier >> 32)};
    if (!::SetFileTime(file.get(), nullptr, &accessed, nullptr)) {
      return std::unexpected(
          os_failure(EXIT_FAILURE_RUNTIME, "cannot mark " + *temp, static_cast<int>(::GetLastError())));
    }
  }
  return publish_file(home, *temp, BREADCRUMB_NAME);
}

// True once the published breadcrumb has been read, or is no longer there
// (the home is being removed): either way no probe is to be answered.
bool breadcrumb_read(const Home& home) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(home_file(home, BREADCRUMB_NAME).c_str(), GetFileExInfoStandard, &data))
    return true;
  return ticks(data.ftLastAccessTime) > ticks(data.ftLastWriteTime);
}

}  // namespace

Outcome<void> start_stand_in(const StandInPlan& plan) {
  HANDLE self = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &self,
                         SYNCHRONIZE, TRUE, 0)) {
    return std::unexpected(
        os_failure(EXIT_FAILURE_RUNTIME, "cannot watch the broker", static_cast<int>(::GetLastError())));
  }
  const UniqueHandle broker(self);
  // The listening instance of the status pipe goes to the stand-in, so a
  // probe that connects while the broker exits is answered by the
  // stand-in: the answer has no gap, as with the inherited socket on POSIX.
  const HANDLE listening = plan.server.share_listening();
  if (listening == nullptr) {
    return std::unexpected(os_failure(EXIT_FAILURE_RUNTIME, "cannot hand over the status pipe",
                                      static_cast<int>(::GetLastError())));
  }
  std::vector<std::string> args{
      "daemon",          "stand-in",
      "--broker-handle", std::to_string(reinterpret_cast<std::uintptr_t>(self)),
      "--pipe-handle",   std::to_string(reinterpret_cast<std::uintptr_t>(listening)),
      "--broker",        std::to_string(current_pid()),
      "--brain",         std::to_string(plan.brain),
      "--generation",    std::to_string(plan.generation)};
  if (!plan.publish) args.emplace_back("--no-breadcrumb");
  auto stand_in = spawn_self(args, "the stand-in");
  if (!stand_in) return std::unexpected(stand_in.error());
  ::ResumeThread(stand_in->thread.get());
  return {};
}

int stand_in_main(std::span<const std::string> args) {
  auto options = parse_options(args);
  if (!options) return report(options.error());
  UniqueHandle broker(as_handle(*options->broker_handle));
  UniqueFileHandle listening(as_handle(*options->pipe_handle));
  auto home = Home::open_existing();
  if (!home || !*home) return EXIT_OK;  // the home went away with the broker

  // The broker's listening instance of the status pipe, inherited: a probe
  // that connects meanwhile waits for the answer given below.
  ::WaitForSingleObject(broker.get(), INFINITE);
  broker.reset();
  auto server = StatusServer::adopt(**home, listening.release());
  if (!server) return report(server.error());
  bool published = false;
  if (options->publish) {
    if (auto done = publish_unread(**home, options->brain, options->generation); !done)
      return report(done.error());
    published = true;
  }
  // Answers ("running") until the breadcrumb has been read, checked before
  // every answer: a probe that follows a read of the new breadcrumb finds
  // the daemon gone, also when it connects while earlier probes are still
  // being answered. Its connection is closed unanswered.
  const auto read = [&] { return published && breadcrumb_read(**home); };
  while (!(*home)->gone() && !read()) {
    if (::WaitForSingleObject(server->event(), static_cast<DWORD>(HOME_CHECK.count())) != WAIT_OBJECT_0)
      continue;
    bool ended = false;
    while (auto connection = server->accept()) {
      if ((ended = read())) break;
      const Pid brain = process_is_ending(options->brain) ? 0 : options->brain;
      answer(std::move(*connection), StatusReply{true, options->broker, brain});
    }
    if (ended) break;
  }
  return EXIT_OK;
}

}  // namespace vant
