#include "vant/hand_over.hpp"

#include "vant/vant_error.hpp"

namespace vant {

// The POSIX broker forks its stand-in (posix/stand_in.cpp).
int stand_in_main(std::span<const std::string>) {
  return report(Failure{EXIT_USAGE, "stand-in: started by the broker only, and not on this OS"});
}

}  // namespace vant
