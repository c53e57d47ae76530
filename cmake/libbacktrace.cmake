# GCC's libbacktrace, which symbolises panic backtraces: the `gcc_backtrace`
# target. Linux links the copy that comes with gcc (Debian libgcc-12-dev);
# the Windows build compiles its own (cmake/libbacktrace_mingw.cmake).
# Usable in script mode for gcc_libbacktrace_lookup alone.

# gcc_libbacktrace_lookup(DRIVER LIB_VAR INCLUDE_VAR): asks the gcc driver
# DRIVER (a command, possibly with arguments) where libbacktrace.a and
# backtrace.h are. A driver that does not know a file prints its bare name
# back; that, or a path that does not exist, is a configure error naming the
# package to install, never a bare name handed on to the linker.
function(gcc_libbacktrace_lookup driver lib_var include_var)
  list(JOIN driver " " shown_driver)
  execute_process(COMMAND ${driver} -print-file-name=libbacktrace.a
                  OUTPUT_VARIABLE lib OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE lib_status)
  execute_process(COMMAND ${driver} -print-file-name=include
                  OUTPUT_VARIABLE include OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE include_status)
  if(NOT lib_status EQUAL 0 OR NOT IS_ABSOLUTE "${lib}" OR NOT EXISTS "${lib}")
    message(FATAL_ERROR "libbacktrace.a not found: `${shown_driver} -print-file-name=libbacktrace.a` "
                        "printed '${lib}' (package libgcc-12-dev)")
  endif()
  if(NOT include_status EQUAL 0 OR NOT IS_ABSOLUTE "${include}" OR NOT EXISTS "${include}/backtrace.h")
    message(FATAL_ERROR "backtrace.h not found: `${shown_driver} -print-file-name=include` "
                        "printed '${include}' (package libgcc-12-dev)")
  endif()
  set(${lib_var} "${lib}" PARENT_SCOPE)
  set(${include_var} "${include}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  return()
endif()

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/libbacktrace_mingw.cmake)
  return()
endif()

# Asked of gcc itself, so a clang build (the fuzz targets) finds it too.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(gcc_driver ${CMAKE_CXX_COMPILER})
else()
  find_program(gcc_driver NAMES g++-12 g++ REQUIRED)
endif()
gcc_libbacktrace_lookup(${gcc_driver} libbacktrace_path gcc_include_dir)
add_library(gcc_backtrace STATIC IMPORTED GLOBAL)
set_target_properties(gcc_backtrace PROPERTIES IMPORTED_LOCATION ${libbacktrace_path})
target_include_directories(gcc_backtrace INTERFACE ${gcc_include_dir})
