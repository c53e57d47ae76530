// Environment facts of Windows: names without regard to case, the home
// directory from the user's profile.
#include "platform/env.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PlatformEnvWin32, NamesIgnoreCase) {
  platform::set_env("PLATFORM_ENV_CASE", "value");
  EXPECT_EQ(platform::env_raw("platform_env_case"), "value");
  platform::unset_env("Platform_Env_Case");
  EXPECT_EQ(platform::env_raw("PLATFORM_ENV_CASE"), std::nullopt);
}

TEST(PlatformEnvWin32, HomeDirIsTheUserProfile) {
  const auto saved = platform::env_raw("USERPROFILE");
  platform::set_env("USERPROFILE", "C:\\somewhere\\else");
  EXPECT_EQ(platform::home_dir(), "C:\\somewhere\\else");
  platform::unset_env("USERPROFILE");
  const auto fallback = platform::home_dir();
  if (saved) platform::set_env("USERPROFILE", *saved);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_GE(fallback->size(), 3u);
  EXPECT_EQ(fallback->substr(1, 2), ":\\") << *fallback;
}

}  // namespace
