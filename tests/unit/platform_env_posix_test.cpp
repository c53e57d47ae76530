// Environment facts of POSIX: values are bytes, the home directory is HOME
// or the password database's.
#include "platform/env.hpp"

#include <gtest/gtest.h>

namespace {

constexpr const char* POSIX_VAR = "PLATFORM_ENV_TEST_VALUE";

TEST(PlatformEnvPosix, InvalidUtf8IsNotText) {
  platform::set_env(POSIX_VAR, "bad\xFF");
  EXPECT_EQ(platform::env_raw(POSIX_VAR), "bad\xFF");
  EXPECT_EQ(platform::env_text(POSIX_VAR), std::nullopt);
  platform::unset_env(POSIX_VAR);
}

TEST(PlatformEnvPosix, HomeDirPrefersHomeThenFallsBackToPasswd) {
  const auto saved = platform::env_raw("HOME");
  platform::set_env("HOME", "/somewhere/else");
  EXPECT_EQ(platform::home_dir(), "/somewhere/else");
  platform::unset_env("HOME");
  const auto fallback = platform::home_dir();
  if (saved) platform::set_env("HOME", *saved);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->front(), '/');
}

}  // namespace
