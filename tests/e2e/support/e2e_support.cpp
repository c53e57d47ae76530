/*
 * Starts programs as child processes and collects what they wrote, how they ended and whether they
 * ran out of time. The calling thread reads the output and waits, while a second thread enforces
 * the time limit; they share a flag under one mutex. Small helpers build paths and environments
 * and read files for the tests.
 */
#include "support/e2e_support.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/machinery/spawn.hpp"

namespace e2e {

RunResult run(const RunSpec& request) {
  platform::Command command;
  command.program = request.program;
  command.args = request.args;
  command.env_overrides = request.env;
  command.stdin_mode = platform::StdinMode::empty;
  command.stdout_mode = platform::OutputMode::pipe;
  command.stderr_mode = platform::OutputMode::pipe;

  RunResult result;
  auto child = platform::spawn(command);
  if (!child) {
    result.err = "could not start " + request.program + ": " + child.error().render();
    return result;
  }

  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool timed_out = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // The predicate covers spurious wakeups and a child that finished before this wait began.
    if (!finished.wait_for(lock, request.timeout, [&] { return done; })) {
      timed_out = true;
      (void)child->terminate();
    }
  });

  // Reading comes before waiting, since a child blocked on a full pipe would never exit.
  auto output = child->read_output();
  auto status = child->wait();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  finished.notify_one();
  // The join must precede the read of timed_out below and the end of the locals the thread refers
  // to.
  watchdog.join();

  if (output) {
    result.out = std::move(output->stdout_bytes);
    result.err = std::move(output->stderr_bytes);
  }
  if (status) {
    result.exit_code = status->code;
    result.signal = status->signal;
  }
  result.timed_out = timed_out;
  return result;
}

std::string bin(std::string_view name) {
  return std::string(BIN_DIR) + "/" + std::string(name) + std::string(EXE_SUFFIX);
}

Env with(Env env, std::string key, std::string value) {
  env.emplace_back(std::move(key), std::move(value));
  return env;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string read_source(std::string_view relative_path) {
  return read_file(std::string(SOURCE_ROOT) + "/" + std::string(relative_path));
}

RunResult brain_split(std::vector<std::string> args, Env env) {
  return run({bin("brain_split"), std::move(args), std::move(env)});
}

}  // namespace e2e
