# Small helpers shared by the folder CMakeLists files.

# brain_split_library(NAME DIR [DEPS ...]): a static library of every .cpp
# below DIR (recursively, picked up at configure time). A folder without
# sources is a configure error, never a quietly empty library. Its include
# directory and the C++23 requirement travel with it, in the build tree and
# installed (cmake/install.cmake sets the installed include directory).
function(brain_split_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(NOT sources)
    message(FATAL_ERROR "library ${name}: no sources under ${dir}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_compile_features(${name} PUBLIC cxx_std_23)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# brain_split_sources(VAR DIR GLOB): the files matching GLOB in DIR, a
# configure error when there are none.
function(brain_split_sources var dir pattern)
  file(GLOB found CONFIGURE_DEPENDS "${dir}/${pattern}")
  if(NOT found)
    message(FATAL_ERROR "no sources ${pattern} in ${dir}")
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# brain_split_target_path(VAR PATH): PATH as the built programs see it. A
# Windows build made on Linux runs under Wine, which shows the Linux root as
# drive Z:; every other build sees the path unchanged.
function(brain_split_target_path var path)
  if(WIN32 AND CMAKE_CROSSCOMPILING AND CMAKE_HOST_UNIX)
    set(${var} "Z:${path}" PARENT_SCOPE)
  else()
    set(${var} "${path}" PARENT_SCOPE)
  endif()
endfunction()
