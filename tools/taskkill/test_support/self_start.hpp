// The OS calls of tree_helper: its own process id, and starting a copy of
// itself that shares its standard streams (so a reader of the root's output
// sees its end only once every process of the tree has ended).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tree_helper {

std::uint32_t own_process_id();

// Starts this program again with `args`; false when it could not be started.
// The copy is never waited for.
bool start_copy(const std::vector<std::string>& args);

}  // namespace tree_helper
