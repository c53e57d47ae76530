#include "platform/env.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

constexpr const char* VAR = "PLATFORM_ENV_TEST_VALUE";

class PlatformEnv : public ::testing::Test {
 protected:
  void TearDown() override { platform::unset_env(VAR); }
};

TEST_F(PlatformEnv, UnsetSetAndInvalidUtf8) {
  EXPECT_EQ(platform::env_raw(VAR), std::nullopt);
  EXPECT_EQ(platform::env_text(VAR), std::nullopt);

  platform::set_env(VAR, "");
  EXPECT_EQ(platform::env_text(VAR), "");

  platform::set_env(VAR, "caf\xC3\xA9");
  EXPECT_EQ(platform::env_text(VAR), "caf\xC3\xA9");

  // A value that is not valid text counts as unset, but the raw bytes stay readable.
  platform::set_env(VAR, "bad\xFF");
  EXPECT_EQ(platform::env_raw(VAR), "bad\xFF");
  EXPECT_EQ(platform::env_text(VAR), std::nullopt);

  platform::unset_env(VAR);
  EXPECT_EQ(platform::env_raw(VAR), std::nullopt);
}

TEST_F(PlatformEnv, ProcessArgumentsStartWithTheProgram) {
  const auto args = platform::process_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("unit_platform_env"), std::string::npos) << args[0];
}

TEST_F(PlatformEnv, HomeDirPrefersHomeThenFallsBackToPasswd) {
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
