#include "platform/env.hpp"

#include <gtest/gtest.h>

namespace {

constexpr const char* VAR = "PLATFORM_ENV_TEST_VALUE";

class PlatformEnv : public ::testing::Test {
 protected:
  void TearDown() override { platform::unset_env(VAR); }
};

TEST_F(PlatformEnv, UnsetSetAndNotText) {
  EXPECT_EQ(platform::env_raw(VAR), std::nullopt);
  EXPECT_EQ(platform::env_text(VAR), std::nullopt);

  platform::set_env(VAR, "");
  EXPECT_EQ(platform::env_raw(VAR), "");
  EXPECT_EQ(platform::env_text(VAR), "");

  platform::set_env(VAR, "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(platform::env_text(VAR), "caf\xC3\xA9 \xF0\x9F\x98\x80");

  // A value that is not text on either backend (POSIX: bytes that are not
  // UTF-8; Windows: a lone surrogate, which the raw read gives in this
  // form) counts as unset, but the raw value stays readable.
  platform::set_env(VAR, "bad\xED\xA0\x80");
  EXPECT_EQ(platform::env_raw(VAR), "bad\xED\xA0\x80");
  EXPECT_EQ(platform::env_text(VAR), std::nullopt);

  platform::unset_env(VAR);
  EXPECT_EQ(platform::env_raw(VAR), std::nullopt);
}

TEST_F(PlatformEnv, ProcessArgumentsStartWithTheProgram) {
  const auto args = platform::process_arguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("unit_platform"), std::string::npos) << args[0];
}

}  // namespace
