# Release packages with CPack: what `cmake --install` installs (the three
# programs, the runner's headers, libraries and CMake package), plus the
# README, the manual (docs/), the licence and ANOTHER-DAEMON.txt, which says
# how to point the suite at another daemon. One archive per system:
#   build/packages/brain_split-<version>-Linux-x86_64.tar.gz   (default build)
#   build-windows/packages/brain_split-<version>-win64.zip      (windows build)
# Each unpacks into one folder of that name; the suite in its bin/ starts the
# vant beside it (cmake/options.cmake, VANT_EXE), so it runs wherever it is
# unpacked. docs/packaging.md has the commands.

# The documents: below share/doc/brain_split on Linux; at the top of the
# folder on Windows, beside bin/, where a user of the zip looks first.
if(WIN32)
  set(brain_split_doc_dir .)
else()
  set(brain_split_doc_dir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/cmake/release/ANOTHER-DAEMON.txt
        DESTINATION ${brain_split_doc_dir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${brain_split_doc_dir}/docs)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    message(FATAL_ERROR "the Windows package is made for x86-64 only")
  endif()
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_NAME brain_split)
set(CPACK_PACKAGE_VENDOR "the brain_split developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "An integration-test suite for the vant daemon, with its test runner")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# No source package: the sources are the repository.
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
