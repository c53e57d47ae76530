#include "platform/posix/remove_tree.hpp"

#include <filesystem>
#include <system_error>

namespace platform::posix {

namespace {

constexpr int REMOVE_ATTEMPTS = 50;

}  // namespace

// A daemon may still be winding down in the directory while it is removed,
// deleting and adding entries of its own. std::filesystem::remove_all gives
// up at the first entry that vanishes under it, so the tree is taken apart
// entry by entry here: a vanished entry counts as removed, and a directory
// that gained entries meanwhile is emptied again.
void remove_tree(const std::string& path) noexcept {
  namespace fs = std::filesystem;
  try {
    for (int attempt = 0; attempt < REMOVE_ATTEMPTS; ++attempt) {
      std::error_code error;
      // Something put in the directory's place (a symlink above all) is
      // removed itself, never entered.
      if (!fs::is_directory(fs::symlink_status(path, error))) {
        fs::remove(path, error);
        return;
      }
      for (fs::directory_iterator entries(path, error), end; !error && entries != end;
           entries.increment(error)) {
        // remove_all deletes a symlink itself and never follows it, so a link
        // to somewhere outside the directory leaves its target alone.
        std::error_code ignored;
        fs::remove_all(entries->path(), ignored);
      }
      // Gone (by us or someone else) ends it; anything else is another round.
      if (fs::remove(path, error) || !error) return;
    }
  } catch (...) {
    // Only allocation can throw; what is left stays, as after any failure.
  }
}

}  // namespace platform::posix
