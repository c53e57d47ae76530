# testrun_discover_tests: one CTest test per test of a suite built on the
# runner. The suite is listed when ctest starts (not when it is built), with
# `--list --format terse`, and once more with `--ignored` to learn which
# tests are ignored; each test then runs as `<suite> --exact -- NAME`.
#
#   testrun_discover_tests(TARGET
#     [TEST_PREFIX text]           put before every CTest name
#     [EXTRA_ARGS arg...]          given to the listings and to every test
#     [WORKING_DIRECTORY dir]      where the tests run (default: this binary dir)
#     [LABELS label...]            for every test, beside its kind (test or benchmark)
#                                  and its origin (unit, integration, doctest)
#     [PROPERTIES name value...]   further properties of every test
#     [DISCOVERY_TIMEOUT seconds]) how long a listing may take (default 60)
#
# Ignored tests are added with DISABLED, so ctest shows them as disabled.
# A target with a CROSSCOMPILING_EMULATOR is listed and run through it.
# Names keep every byte: the generated files quote them as bracket
# arguments, and the listing is never split as a CMake list unencoded.
#
# This file is included twice over: by the project, for the function above,
# and by ctest, whose include file calls _testrun_discover_at_test_time.

# The functions keep the policies they are defined under, whatever the
# including project or ctest (which starts with none set) uses.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

# VALUE as a bracket argument whose closing bracket cannot occur in it. The
# newline after the opening bracket is dropped by the reader, so a value that
# starts with a newline keeps it.
function(_testrun_bracket out value)
  string(LENGTH "${value}" length)
  set(equals "")
  while(TRUE)
    string(FIND "${value}]${equals}]" "]${equals}]" at)
    if(at EQUAL length)
      break()
    endif()
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[\n${value}]${equals}]" PARENT_SCOPE)
endfunction()

# Each element of the list LIST_VAR as a bracket argument, blank-separated.
function(_testrun_bracket_list out list_var)
  set(words "")
  foreach(item IN LISTS ${list_var})
    _testrun_bracket(quoted "${item}")
    string(APPEND words " ${quoted}")
  endforeach()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# The characters that CMake's list handling reads specially (the separator,
# brackets, the escape) are replaced by %-pairs, so any text can be split
# at its line feeds and kept in a list.
function(_testrun_encode out text)
  string(REPLACE "%" "%p" text "${text}")
  string(REPLACE ";" "%s" text "${text}")
  string(REPLACE "[" "%l" text "${text}")
  string(REPLACE "]" "%r" text "${text}")
  string(REPLACE "\\" "%b" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(_testrun_decode out text)
  string(REPLACE "%b" "\\" text "${text}")
  string(REPLACE "%r" "]" text "${text}")
  string(REPLACE "%l" "[" text "${text}")
  string(REPLACE "%s" ";" text "${text}")
  string(REPLACE "%p" "%" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(testrun_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT"
                        "EXTRA_ARGS;LABELS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "testrun_discover_tests(${target}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "testrun_discover_tests: `${target}` is not a target")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)

  # What the call asked for, read back by the script at test time. Rewritten
  # only when it changes, since a newer file makes ctest list the suite again.
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_testrun")
  set(params "")
  foreach(name IN ITEMS target TEST_PREFIX WORKING_DIRECTORY DISCOVERY_TIMEOUT)
    if(name STREQUAL "target")
      set(value "${target}")
    else()
      set(value "${arg_${name}}")
    endif()
    _testrun_bracket(quoted "${value}")
    string(APPEND params "set(_testrun_${name} ${quoted})\n")
  endforeach()
  foreach(name IN ITEMS EXTRA_ARGS LABELS PROPERTIES emulator)
    if(name STREQUAL "emulator")
      set(values "${emulator}")
    else()
      set(values "${arg_${name}}")
    endif()
    _testrun_bracket_list(words values)
    string(APPEND params "set(_testrun_${name}${words})\n")
  endforeach()
  set(old_params "")
  if(EXISTS "${base}_params.cmake")
    file(READ "${base}_params.cmake" old_params)
  endif()
  if(NOT old_params STREQUAL params)
    file(WRITE "${base}_params.cmake" "${params}")
  endif()

  _testrun_bracket(script "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  _testrun_bracket(params_file "${base}_params.cmake")
  # The executable's path is known only at generation time, per configuration.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  file(GENERATE OUTPUT "${base}_include-$<CONFIG>.cmake" CONTENT
"include(${script})
_testrun_discover_at_test_time(
  EXECUTABLE [==[$<TARGET_FILE:${target}>]==]
  PARAMS ${params_file}
  TESTS_FILE [==[${base}_tests-$<CONFIG>.cmake]==])
")
  if(multi_config)
    # ctest picks the configuration (-C) when it starts.
    _testrun_bracket(include_base "${base}_include-")
    _testrun_bracket(not_built_name "${arg_TEST_PREFIX}${target}_NOT_BUILT")
    _testrun_bracket(not_built "${target}_NOT_BUILT")
    file(WRITE "${base}_include.cmake"
"string(CONCAT _testrun_include ${include_base} \"\${CTEST_CONFIGURATION_TYPE}\" .cmake)
if(EXISTS \"\${_testrun_include}\")
  include(\"\${_testrun_include}\")
else()
  add_test(${not_built_name} ${not_built})
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
  else()
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include-${CMAKE_BUILD_TYPE}.cmake")
  endif()
endfunction()

# Runs the listing: the output text, or a fatal error naming the suite and
# showing what it printed.
function(_testrun_list out)
  set(command ${_testrun_emulator} "${_testrun_executable}" ${_testrun_EXTRA_ARGS} --list --format terse ${ARGN})
  # Each listed test names its origin too. This runs inside ctest itself:
  # the variable is put back afterwards, or every test ctest starts would
  # inherit it.
  set(had_origins_variable FALSE)
  if(DEFINED ENV{TESTRUN_LIST_ORIGINS})
    set(had_origins_variable TRUE)
    set(saved_origins_variable "$ENV{TESTRUN_LIST_ORIGINS}")
  endif()
  set(ENV{TESTRUN_LIST_ORIGINS} 1)
  execute_process(COMMAND ${command}
                  WORKING_DIRECTORY "${_testrun_WORKING_DIRECTORY}"
                  TIMEOUT ${_testrun_DISCOVERY_TIMEOUT}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(had_origins_variable)
    set(ENV{TESTRUN_LIST_ORIGINS} "${saved_origins_variable}")
  else()
    unset(ENV{TESTRUN_LIST_ORIGINS})
  endif()
  if(NOT status EQUAL 0)
    list(JOIN command " " shown)
    message(FATAL_ERROR "testrun_discover_tests: listing the tests of ${_testrun_executable} failed "
                        "(status: ${status})\ncommand: ${shown}\n"
                        "standard output:\n${output}\nstandard error:\n${errors}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# The terse listing, one "NAME: KIND ORIGIN" line per test (a runner that
# does not name origins prints "NAME: KIND"), as a list of encoded
# "KIND ORIGIN NAME" entries (ORIGIN "-" when not named). A name with line feeds spans lines: a line that does
# not end in a kind continues on the next.
function(_testrun_parse_listing out text)
  _testrun_encode(text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(entries "")
  set(pending "")
  set(continued FALSE)
  foreach(line IN LISTS lines)
    if(continued)
      set(line "${pending}\n${line}")
    endif()
    if(line MATCHES "^(.*): (test|benchmark)( (unit|integration|doctest|unknown))?$")
      set(origin "${CMAKE_MATCH_4}")
      if(origin STREQUAL "")
        set(origin "-")
      endif()
      list(APPEND entries "${CMAKE_MATCH_2} ${origin} ${CMAKE_MATCH_1}")
      set(continued FALSE)
    elseif(continued OR NOT line STREQUAL "")
      set(pending "${line}")
      set(continued TRUE)
    endif()
  endforeach()
  if(continued)
    _testrun_decode(pending "${pending}")
    message(FATAL_ERROR "testrun_discover_tests: ${_testrun_executable} listed a line that names no test: ${pending}")
  endif()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# Lists the suite (again when it or the call's parameters changed since the
# last listing), writes one add_test per test to TESTS_FILE and includes it.
function(_testrun_discover_at_test_time)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "EXECUTABLE;PARAMS;TESTS_FILE" "")
  include("${arg_PARAMS}")
  set(_testrun_executable "${arg_EXECUTABLE}")
  if(NOT EXISTS "${_testrun_executable}")
    add_test("${_testrun_TEST_PREFIX}${_testrun_target}_NOT_BUILT" "${_testrun_target}_NOT_BUILT")
    return()
  endif()
  if(NOT EXISTS "${arg_TESTS_FILE}"
     OR "${_testrun_executable}" IS_NEWER_THAN "${arg_TESTS_FILE}"
     OR "${arg_PARAMS}" IS_NEWER_THAN "${arg_TESTS_FILE}"
     OR "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" IS_NEWER_THAN "${arg_TESTS_FILE}")
    _testrun_list(listing)
    _testrun_parse_listing(entries "${listing}")
    # A run that asks for ignored tests itself runs them: none is disabled.
    if(NOT "--ignored" IN_LIST _testrun_EXTRA_ARGS AND NOT "--include-ignored" IN_LIST _testrun_EXTRA_ARGS)
      _testrun_list(listing --ignored)
      _testrun_parse_listing(ignored "${listing}")
      foreach(entry IN LISTS ignored)
        set("_testrun_ignored ${entry}" TRUE)
      endforeach()
    endif()

    _testrun_bracket_list(command _testrun_emulator)
    _testrun_bracket(executable "${_testrun_executable}")
    _testrun_bracket_list(extra_args _testrun_EXTRA_ARGS)
    string(APPEND command " ${executable}${extra_args} --exact --")
    _testrun_bracket(workdir "${_testrun_WORKING_DIRECTORY}")
    _testrun_bracket_list(properties _testrun_PROPERTIES)
    set(content "")
    foreach(entry IN LISTS entries)
      string(REGEX MATCH "^([a-z]+) ([a-z]+|-) " prefix "${entry}")
      set(kind "${CMAKE_MATCH_1}")
      set(origin "${CMAKE_MATCH_2}")
      string(LENGTH "${prefix}" prefix_length)
      string(SUBSTRING "${entry}" ${prefix_length} -1 name)
      _testrun_decode(name "${name}")
      _testrun_bracket(test_name "${_testrun_TEST_PREFIX}${name}")
      _testrun_bracket(filter "${name}")
      set(labels "${kind}" ${_testrun_LABELS})
      if(NOT origin STREQUAL "-")
        list(INSERT labels 1 "${origin}")
      endif()
      _testrun_bracket(labels "${labels}")
      set(disabled "")
      if(DEFINED "_testrun_ignored ${entry}")
        set(disabled " DISABLED TRUE")
      endif()
      string(APPEND content "add_test(${test_name}${command} ${filter})\n"
                            "set_tests_properties(${test_name} PROPERTIES LABELS ${labels} "
                            "WORKING_DIRECTORY ${workdir}${disabled}${properties})\n")
    endforeach()
    # Written beside and renamed, so a ctest starting meanwhile reads either
    # the old list or the new one.
    string(RANDOM LENGTH 8 token)
    file(WRITE "${arg_TESTS_FILE}.${token}" "${content}")
    file(RENAME "${arg_TESTS_FILE}.${token}" "${arg_TESTS_FILE}")
  endif()
  include("${arg_TESTS_FILE}")
endfunction()

cmake_policy(POP)
