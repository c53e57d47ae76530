# VANT_EXE as a user gives it, in two parts.
#   cmake -DSOURCE_ROOT=<root> -DPART=table -P vant_exe_path_test.cmake
#     brain_split_vant_exe_path on a table of values and targets: each value
#     is either accepted as the path the built suite sees, or stops
#     configuring with a message that says what is expected. Each row runs in
#     a cmake of its own (a configure error ends the script that meets it).
#   cmake -DSOURCE_ROOT=<root> -DPART=configure -DWORK=<dir> -DGENERATOR=<g>
#         -DMAKE_PROGRAM=<p> -DC_COMPILER=<cc> -DCXX_COMPILER=<cxx>
#         -P vant_exe_path_test.cmake
#     the project configured (programs only) in WORK, one value after the
#     other, reading the header that fixes the suite's daemon: unset means
#     the vant beside the suite, an absolute path is kept, the path earlier
#     builds cached by default reads as unset, and an empty or relative value
#     stops configuring with its message.
#   cmake -DSOURCE_ROOT=<root> -DPART=row -DVALUE=<v> -DWINDOWS=<bool> -DCROSS=<bool>
#         -P vant_exe_path_test.cmake
#     one row of the table.
include(${SOURCE_ROOT}/cmake/helpers.cmake)

# CMake wraps the lines of a message: blanks and line breaks compare as one
# blank.
function(expect_output what output pattern)
  string(REGEX REPLACE "[ \n]+" " " output "${output}")
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "${what}: expected output matching\n  ${pattern}\ngot:\n${output}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

if(PART STREQUAL "row")
  brain_split_vant_exe_path(path "${VALUE}" "${WINDOWS}" "${CROSS}")
  message("accepted [${path}]")
elseif(PART STREQUAL "table")
  set(expected "expected the absolute path of a vant executable")
  # VALUE|WINDOWS|CROSS|output pattern; "<empty>" stands for "".
  set(rows
      "/opt/vant/bin/vant|OFF|OFF|accepted \\[/opt/vant/bin/vant\\]"
      "/with blanks/und ü/vant|OFF|OFF|accepted \\[/with blanks/und ü/vant\\]"
      "<empty>|OFF|OFF|VANT_EXE is empty: ${expected}"
      "vant|OFF|OFF|VANT_EXE is not an absolute path: 'vant'. ${expected}"
      "./bin/vant|OFF|OFF|VANT_EXE is not an absolute path: '\\./bin/vant'"
      "~/vant|OFF|OFF|VANT_EXE is not an absolute path: '~/vant'"
      "C:/vant/vant.exe|OFF|OFF|VANT_EXE is not an absolute path: 'C:/vant/vant.exe'"
      "C:/vant/vant.exe|ON|ON|accepted \\[C:/vant/vant.exe\\]"
      "C:\\vant\\vant.exe|ON|OFF|accepted \\[C:/vant/vant.exe\\]"
      "//host/share/vant.exe|ON|OFF|accepted \\[//host/share/vant.exe\\]"
      "/opt/vant/vant.exe|ON|ON|accepted \\[Z:/opt/vant/vant.exe\\]"
      "/opt/vant/vant.exe|ON|OFF|VANT_EXE is not an absolute path: '/opt/vant/vant.exe'"
      "C:vant.exe|ON|ON|VANT_EXE is not an absolute path: 'C:vant.exe'. ${expected}.*C:/vant/vant.exe"
      "bin\\vant.exe|ON|ON|VANT_EXE is not an absolute path"
      "<empty>|ON|ON|VANT_EXE is empty: ${expected}.*vant.exe beside brain_split.exe")
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 value)
    list(GET fields 1 windows)
    list(GET fields 2 cross)
    list(GET fields 3 pattern)
    if(value STREQUAL "<empty>")
      set(value "")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${SOURCE_ROOT} -DPART=row "-DVALUE=${value}"
                            -DWINDOWS=${windows} -DCROSS=${cross} -P ${CMAKE_CURRENT_LIST_FILE}
                    OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
    if(pattern MATCHES "^accepted")
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "[${value}] windows=${windows} cross=${cross}: refused: ${out}")
      endif()
    elseif(status EQUAL 0)
      message(FATAL_ERROR "[${value}] windows=${windows} cross=${cross}: accepted: ${out}")
    endif()
    expect_output("[${value}] windows=${windows} cross=${cross}" "${out}" "${pattern}")
  endforeach()
elseif(PART STREQUAL "configure")
  file(REMOVE_RECURSE "${WORK}")
  set(header "${WORK}/suite/generated/suite/daemon_exe.hpp")
  # configure(NAME STATUS_WANTED ARG...): configures WORK with ARG..., and
  # sets `out` to its output (and the header's text when it succeeded).
  function(configure name wanted)
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_ROOT} -B ${WORK} -G ${GENERATOR}
                            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_C_COMPILER=${C_COMPILER}
                            -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DBUILD_TESTING=OFF ${ARGN}
                    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
    if(wanted STREQUAL "ok" AND NOT status EQUAL 0)
      message(FATAL_ERROR "${name}: configuring failed:\n${output}")
    elseif(wanted STREQUAL "error" AND status EQUAL 0)
      message(FATAL_ERROR "${name}: configuring succeeded:\n${output}")
    endif()
    if(status EQUAL 0)
      file(READ ${header} text)
      string(APPEND output "\n${text}")
    endif()
    set(out "${output}" PARENT_SCOPE)
  endfunction()

  configure(unset ok)
  expect_output(unset "${out}" "VANT_EXE_BESIDE_SUITE = true; +inline constexpr std::string_view VANT_EXE_PATH = \"vant\";")
  configure(absolute ok "-DVANT_EXE=/opt/my \"vant\"/bin/vant")
  expect_output(absolute "${out}"
                "VANT_EXE_BESIDE_SUITE = false; +inline constexpr std::string_view VANT_EXE_PATH = \"/opt/my \\\\\"vant\\\\\"/bin/vant\";")
  configure(removed ok -UVANT_EXE)
  expect_output(removed "${out}" "VANT_EXE_BESIDE_SUITE = true;")
  configure(earlier-default ok "-DVANT_EXE=${WORK}/bin/vant")
  expect_output(earlier-default "${out}" "VANT_EXE_BESIDE_SUITE = true;")
  configure(relative error -DVANT_EXE=bin/vant)
  expect_output(relative "${out}" "VANT_EXE is not an absolute path: 'bin/vant'; expected the absolute path of a vant executable")
  configure(empty error -DVANT_EXE=)
  expect_output(empty "${out}" "VANT_EXE is empty: expected the absolute path of a vant executable")
  file(REMOVE_RECURSE "${WORK}")
else()
  message(FATAL_ERROR "PART must be table, configure or row")
endif()
