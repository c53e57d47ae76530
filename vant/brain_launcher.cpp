/*
 * Builds the argument list that parse_options reads back in the new process, so the option names
 * must match there.
 */
#include "vant/brain_launcher.hpp"

namespace vant {

std::vector<std::string> brain_args(const BrainPlan& plan, std::uint64_t home, std::uint64_t notify) {
  std::vector<std::string> args = {"daemon",       "brain",
                                   "--home-fd",    std::to_string(home),
                                   "--notify-fd",  std::to_string(notify),
                                   "--generation", std::to_string(plan.generation)};
  // An announcing brain gets neither flag and so keeps the parser's defaults.
  if (plan.role == BrainRole::silent) args.emplace_back("--no-breadcrumb");
  if (plan.role == BrainRole::standby) args.emplace_back("--standby");
  return args;
}

}  // namespace vant
