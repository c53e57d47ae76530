// Starting another process of this very program (a brain, the stand-in),
// suspended, without a console, standard input and output on NUL and
// standard error shared with this process; inheritable handles are passed
// on, their numbers go on the command line. Given a job, the process is a
// member from its creation on: no moment exists in which the broker could
// die and leave it outside the job (and suspended for ever).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "vant/process_id.hpp"
#include "vant/vant_error.hpp"
#include "vant/win32/owned_handle.hpp"

namespace vant {

struct SpawnedSelf {
  OwnedHandle process;
  OwnedHandle thread;  // suspended: ResumeThread to let it run
  Pid pid = 0;
};

Outcome<SpawnedSelf> spawn_self(const std::vector<std::string>& args, const std::string& what,
                                HANDLE job = nullptr);

}  // namespace vant
