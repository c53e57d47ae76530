# `cmake --install`: the runner's public headers and static libraries (with
# the platform layer's two levels beneath them), the programs, and the CMake
# package `testrun`, so another project builds a suite with
#   find_package(testrun REQUIRED)
#   target_link_libraries(my_suite PRIVATE testrun::runner)
# The public headers are runner/runner.hpp and the headers of this tree it
# includes, directly or through one another (cmake/install_public_headers.cmake
# follows the includes when installing); no other header is installed. They
# keep their include paths (runner/..., platform/...) below include/testrun,
# and the libraries sit in lib/testrun, so the generic names (libplatform.a,
# platform/) do not collide in a shared prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TESTRUN_VERSION ${PROJECT_VERSION})
set(testrun_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/testrun)
set(testrun_library_dir ${CMAKE_INSTALL_LIBDIR}/testrun)
set(testrun_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/testrun)

install(TARGETS brain_split vant RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET taskkill)
  install(TARGETS taskkill RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(testrun_libraries platform_base platform runner_core runner_options runner_select runner_term runner_events
                      runner_report runner_execute runner_driver runner)
if(TARGET runner_main)
  list(APPEND testrun_libraries runner_main)
endif()
install(TARGETS ${testrun_libraries} EXPORT testrunTargets
        ARCHIVE DESTINATION ${testrun_library_dir}
        INCLUDES DESTINATION ${testrun_include_dir})
install(CODE "set(testrun_source_root \"${PROJECT_SOURCE_DIR}\")
              set(testrun_include_destination \"\${CMAKE_INSTALL_PREFIX}/${testrun_include_dir}\")"
        SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_public_headers.cmake)
install(EXPORT testrunTargets NAMESPACE testrun:: DESTINATION ${testrun_package_dir})

# libbacktrace travels by path: GCC's own archive on Linux, where it stays;
# the Windows build's own archive, which is installed beside the runner.
get_target_property(backtrace_archive gcc_backtrace IMPORTED_LOCATION)
get_target_property(TESTRUN_BACKTRACE_LINK_OPTIONS gcc_backtrace INTERFACE_LINK_OPTIONS)
if(NOT TESTRUN_BACKTRACE_LINK_OPTIONS)
  set(TESTRUN_BACKTRACE_LINK_OPTIONS "")
endif()
set(TESTRUN_BACKTRACE_HINT "")
if(WIN32)
  install(FILES ${backtrace_archive} DESTINATION ${testrun_library_dir} RENAME libtestrun_backtrace.a)
  # Read when the package is loaded, relative to where it was installed.
  set(TESTRUN_BACKTRACE_ARCHIVE "\${PACKAGE_PREFIX_DIR}/${testrun_library_dir}/libtestrun_backtrace.a")
else()
  set(TESTRUN_BACKTRACE_ARCHIVE ${backtrace_archive})
  set(TESTRUN_BACKTRACE_HINT " (package libgcc-12-dev)")
endif()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/testrunConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/testrunConfig.cmake
                              INSTALL_DESTINATION ${testrun_package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/testrunConfigVersion.cmake
                                 VERSION ${TESTRUN_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/testrunConfig.cmake
              ${PROJECT_BINARY_DIR}/package/testrunConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/package/TestrunDiscoverTests.cmake
        DESTINATION ${testrun_package_dir})
