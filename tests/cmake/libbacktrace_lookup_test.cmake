# The libbacktrace lookup of cmake/libbacktrace.cmake, run against a fake gcc
# driver: one that does not know the library and prints its name back, as
# gcc does ("bare"), or one that names a file that does not exist
# ("missing"). Either must stop configuring with a message naming what gcc
# printed.
#   cmake -DSOURCE_ROOT=<root> -DANSWER=bare|missing -P libbacktrace_lookup_test.cmake
include(${SOURCE_ROOT}/cmake/libbacktrace.cmake)

if(ANSWER STREQUAL "bare")
  set(prefix "")
elseif(ANSWER STREQUAL "missing")
  set(prefix "/nonexistent/")
else()
  message(FATAL_ERROR "ANSWER must be bare or missing")
endif()
set(fake_gcc sh -c "echo \"${prefix}\${1#-print-file-name=}\"" fake-gcc)
gcc_libbacktrace_lookup("${fake_gcc}" lib include)
message("lookup accepted '${lib}' and '${include}'")
