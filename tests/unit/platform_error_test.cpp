/*
 * Checks that an error built from a kind and a message has no system code and renders without one.
 */
#include "platform/error.hpp"

#include <gtest/gtest.h>

namespace {

using platform::Error;
using platform::ErrorKind;

TEST(PlatformError, PlainErrorRendersBareMessage) {
  const Error error(ErrorKind::invalid_data, "bad header");
  EXPECT_EQ(error.os_code(), std::nullopt);
  EXPECT_EQ(error.render(), "bad header");
  EXPECT_EQ(error.detailed(), "bad header (kind: invalid data)");
}

}  // namespace
