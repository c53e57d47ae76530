/*
 * Checks, through a table of sample names, which pipe names count as an MSYS or Cygwin terminal
 * and which near misses do not.
 */
#include "platform/pty_pipe_name.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PlatformPtyPipeName, NameTable) {
  // The accepted rows cover both prefixes, both directions, upper-case hex digits and a terminal
  // number of two digits. Most refused rows differ from an accepted name in one part only, so each
  // part is checked.
  const struct {
    const char* name;
    bool pty;
  } cases[] = {
      {"\\msys-1888ae32e00d56aa-pty0-to-master", true},
      {"\\msys-1888ae32e00d56aa-pty0-from-master", true},
      {"\\cygwin-e022582115c10879-pty4-from-master", true},
      {"\\cygwin-E022582115C10879-pty12-to-master", true},
      {"msys-1888ae32e00d56aa-pty0-to-master", false},   // no leading backslash
      {"\\msys--pty0-to-master", false},                 // no hex id
      {"\\msys-xyz-pty0-to-master", false},              // id not hex
      {"\\msys-1888ae32e00d56aa-pty-to-master", false},  // no terminal number
      {"\\msys-1888ae32e00d56aa-pty0-to-slave", false},
      {"\\msys-1888ae32e00d56aa-pty0-to-master-x", false},
      {"\\msys-1888ae32e00d56aa-pty0", false},
      {"\\mingw-1888ae32e00d56aa-pty0-to-master", false},
      {"\\msys-1888ae32e00d56aa-cygpty0-to-master", false},
      {"\\some-other-pipe", false},
      {"\\", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::is_msys_pty_pipe_name(c.name), c.pty) << c.name;
}

}  // namespace
