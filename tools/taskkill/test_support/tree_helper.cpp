// tree_helper: a process tree for the taskkill tests, three levels deep, whose
// middle member keeps starting children while the tree is being killed.
//   tree_helper DIR root     start a "spawner", then wait
//   tree_helper DIR spawner  start "leaf" children one after another, then wait
//   tree_helper DIR leaf     wait
//   tree_helper DIR exit     end at once
// Every process first creates the file DIR/<pid>, so a test can watch the tree
// grow. Waiting means polling for the file DIR/stop: when it appears, the
// process creates DIR/<pid>.stopped and exits with status 0, so a test can
// tell which processes lived until then and clean up after a failure without
// killing anything. All copies share the root's standard streams.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/taskkill/test_support/self_start.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto STOP_POLL = 50ms;
constexpr auto SPAWN_PAUSE = 5ms;
// Bounds the tree should the kill under test fail to stop the spawner.
constexpr int MAX_CHILDREN = 400;

bool stop_requested(const fs::path& dir) {
  std::error_code error;
  return fs::exists(dir / "stop", error);
}

void touch(const fs::path& file) { std::ofstream(file).put('\n'); }

int stop(const fs::path& dir) {
  touch(dir / (std::to_string(tree_helper::own_process_id()) + ".stopped"));
  return 0;
}

int wait_for_stop(const fs::path& dir) {
  while (!stop_requested(dir)) std::this_thread::sleep_for(STOP_POLL);
  return stop(dir);
}

bool start(const fs::path& dir, const char* role) {
  if (tree_helper::start_copy({dir.string(), role})) return true;
  std::fprintf(stderr, "tree_helper: cannot start a %s\n", role);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tree_helper DIR root|spawner|leaf|exit\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const std::string_view role = argv[2];
  if (role == "exit") return 0;
  touch(dir / std::to_string(tree_helper::own_process_id()));
  if (role == "root") {
    if (!start(dir, "spawner")) return 3;
  } else if (role == "spawner") {
    for (int started = 0; started < MAX_CHILDREN; ++started) {
      if (stop_requested(dir)) return stop(dir);
      if (!start(dir, "leaf")) return 3;
      std::this_thread::sleep_for(SPAWN_PAUSE);
    }
  } else if (role != "leaf") {
    std::fprintf(stderr, "tree_helper: unknown role %s\n", argv[2]);
    return 2;
  }
  return wait_for_stop(dir);
}
