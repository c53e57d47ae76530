# The compile and link flags of our own targets, as INTERFACE targets that
# each target of ours links PRIVATE (wrapped in $<BUILD_INTERFACE:...> where
# the target is installed, so the flags stay out of the exported package):
#   brain_split_warnings    the warning set, -Werror with BRAIN_SPLIT_WERROR
#   brain_split_sanitizers  BRAIN_SPLIT_SANITIZE, and the fuzz build's
#                           instrumentation with BRAIN_SPLIT_FUZZ
#   brain_split_paths       __FILE__ and std::source_location relative to the
#                           source root, so panic locations read
#                           "suite/brain_split.cpp"
#   brain_split_clang_expected  lets clang before 19 use libstdc++ 12's
#                           std::expected (the fuzz build)
#   brain_split::build_flags  all of the above
# Third-party code (GoogleTest, libbacktrace) never sees them.

add_library(brain_split_warnings INTERFACE)
target_compile_options(brain_split_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wold-style-cast -Wnon-virtual-dtor)
if(BRAIN_SPLIT_WERROR)
  target_compile_options(brain_split_warnings INTERFACE -Werror)
endif()

add_library(brain_split_sanitizers INTERFACE)
if(BRAIN_SPLIT_SANITIZE)
  list(JOIN BRAIN_SPLIT_SANITIZE "," sanitizers)
  target_compile_options(brain_split_sanitizers INTERFACE
    -fsanitize=${sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(brain_split_sanitizers INTERFACE -fsanitize=${sanitizers})
endif()
if(BRAIN_SPLIT_FUZZ)
  # The fuzz targets add -fsanitize=fuzzer at their own link step; the
  # libraries they link carry the coverage instrumentation only.
  target_compile_options(brain_split_sanitizers INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(brain_split_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

add_library(brain_split_paths INTERFACE)
target_compile_options(brain_split_paths INTERFACE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")

add_library(brain_split_clang_expected INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  # libstdc++ 12 hides std::expected from clang versions that report an older
  # concepts level although they implement what <expected> needs; errors are
  # std::expected values throughout our code, so every target of ours needs it.
  target_compile_options(brain_split_clang_expected INTERFACE
    -Wno-macro-redefined -Wno-builtin-macro-redefined -D__cpp_concepts=202002L)
endif()

add_library(brain_split_build_flags INTERFACE)
target_link_libraries(brain_split_build_flags INTERFACE
  brain_split_warnings brain_split_sanitizers brain_split_paths brain_split_clang_expected)
add_library(brain_split::build_flags ALIAS brain_split_build_flags)
