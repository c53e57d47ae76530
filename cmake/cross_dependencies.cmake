# Dependencies of a cross build, taken from the build machine's Debian
# packages without putting its /usr/include on the cross compiler's path
# (that would shadow the target's own C library headers).

# nlohmann-json is header-only: its headers are copied into the build tree
# and used from there.
set(host_json_dir /usr/include/nlohmann)
if(NOT EXISTS ${host_json_dir}/json.hpp)
  message(FATAL_ERROR "nlohmann-json headers not found in ${host_json_dir} (package nlohmann-json3-dev)")
endif()
set(cross_include_dir ${CMAKE_BINARY_DIR}/cross_include)
file(COPY ${host_json_dir} DESTINATION ${cross_include_dir})
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${cross_include_dir})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# GoogleTest is compiled from Debian's sources for the target; its own
# CMake files define the GTest:: names the tests link.
if(BRAIN_SPLIT_TESTING)
  set(host_googletest_dir /usr/src/googletest)
  if(NOT EXISTS ${host_googletest_dir}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${host_googletest_dir} (package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Built with its own flags: our warnings are attached to our targets only.
  add_subdirectory(${host_googletest_dir} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
