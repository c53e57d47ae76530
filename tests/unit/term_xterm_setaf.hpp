// xterm's set-foreground capability: colours 0-7, the bright 8-15 and the
// 256-colour form, in one conditional. Shared by the expansion and the
// terminal tests.
#pragma once

namespace runner::test {

inline constexpr const char* XTERM_SETAF =
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

}  // namespace runner::test
