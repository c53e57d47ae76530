# Small helpers shared by the folder CMakeLists files.

# brain_split_library(NAME DIR [DEPS ...]): a static library of every .cpp
# below DIR (recursively, picked up at configure time). A folder without
# sources yet becomes an INTERFACE library so dependants still configure.
function(brain_split_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
