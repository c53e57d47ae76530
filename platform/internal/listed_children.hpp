// Internal to platform/machinery: the clean-up registry as the ChildRegistry that
// spawn() starts its children in; one definition per backend.
#pragma once

#include "platform/internal/child_registry.hpp"

namespace platform::machinery {

internal::ChildRegistry& listed_children() noexcept;

}  // namespace platform::machinery
