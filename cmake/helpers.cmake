# Small helpers shared by the folder CMakeLists files.

# brain_split_check_listed(DIR PATTERN FILE...): a configure error naming each
# file in DIR that matches PATTERN but is not among FILE..., so a test file
# added without its line in its folder's list cannot quietly go unbuilt. (A
# listed file that does not exist is already an error of add_executable.)
function(brain_split_check_listed dir pattern)
  file(GLOB present RELATIVE ${dir} "${dir}/${pattern}")
  if(ARGN)
    list(REMOVE_ITEM present ${ARGN})
  endif()
  if(present)
    list(JOIN present ", " unlisted)
    message(FATAL_ERROR "${dir}: not listed in its CMakeLists.txt: ${unlisted}")
  endif()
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
