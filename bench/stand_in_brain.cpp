// A trivial process for bench_polling_floor to fell in place of a brain: it
// sleeps until it is killed (or for 30 s), and is as small as a program of
// this build gets, so starting it costs no more than starting a brain.
#include <chrono>
#include <thread>

int main() {
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return 0;
}
