// The one way into <windows.h>. The platform targets define
// WIN32_LEAN_AND_MEAN, NOMINMAX, STRICT, UNICODE and the oldest supported
// version for every user (see platform/CMakeLists.txt), so the header never
// defines min/max or the other short macros that would clash with our names,
// and every file sees the same declarations.
#pragma once

#if !defined(WIN32_LEAN_AND_MEAN) || !defined(NOMINMAX) || !defined(UNICODE)
#error "link the platform_base target: it sets the definitions <windows.h> is read with"
#endif

#include <windows.h>
