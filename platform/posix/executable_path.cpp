#include "platform/executable_path.hpp"

namespace platform {

// /proc/self/exe names the executable here, and readers of it look there
// themselves.
std::optional<std::string> executable_path() { return std::nullopt; }

}  // namespace platform
