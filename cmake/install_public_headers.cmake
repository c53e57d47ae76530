# Installs the runner's public headers, run by `cmake --install` (see
# cmake/install.cmake): runner/runner.hpp and every header of the source tree
# it includes, directly or through one another, each below
# testrun_include_destination at its own include path. Read when installing,
# so a header the public one starts to include is installed with it and
# nothing else is.
#   testrun_source_root           the source tree
#   testrun_include_destination   include/testrun below the install prefix
# Install scripts run without the project's policies.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
set(public_headers "")
set(pending runner/runner.hpp)
while(pending)
  list(POP_FRONT pending header)
  if(header IN_LIST public_headers)
    continue()
  endif()
  list(APPEND public_headers ${header})
  file(STRINGS ${testrun_source_root}/${header} include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS include_lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
    if(EXISTS ${testrun_source_root}/${included})
      list(APPEND pending ${included})
    endif()
  endforeach()
endwhile()
foreach(header IN LISTS public_headers)
  get_filename_component(folder ${header} DIRECTORY)
  file(INSTALL ${testrun_source_root}/${header} DESTINATION ${testrun_include_destination}/${folder})
endforeach()
cmake_policy(POP)
