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

# brain_split_vant_exe_path(VAR VALUE WINDOWS CROSSCOMPILING): VALUE, a
# user's VANT_EXE, as the built suite sees it; a configure error when it is
# empty or not absolute. For a Windows target an absolute path starts with a
# drive (C:/ or C:\) or is a UNC path (//host/...); a cross build made on a
# Unix host also takes a host path (/...), which Wine shows as drive Z:.
# Usable in script mode (cmake -P), where it is tested.
function(brain_split_vant_exe_path var value windows crosscompiling)
  set(expected "the absolute path of a vant executable, e.g. -DVANT_EXE=/opt/vant/bin/vant, or no VANT_EXE at all for the vant beside brain_split")
  if(windows)
    set(expected "the absolute path of a vant executable, e.g. -DVANT_EXE=C:/vant/vant.exe, or no VANT_EXE at all for the vant.exe beside brain_split.exe")
  endif()
  if(value STREQUAL "")
    message(FATAL_ERROR "VANT_EXE is empty: expected ${expected} (-UVANT_EXE removes it from the cache)")
  endif()
  if(windows AND value MATCHES "^([A-Za-z]:[/\\\\]|[/\\\\][/\\\\][^/\\\\])")
    # Windows takes forward slashes too; the path becomes a C string literal.
    string(REPLACE "\\" "/" value "${value}")
    set(${var} "${value}" PARENT_SCOPE)
  elseif(value MATCHES "^/" AND (NOT windows OR (crosscompiling AND CMAKE_HOST_UNIX)))
    if(windows)
      set(${var} "Z:${value}" PARENT_SCOPE)
    else()
      set(${var} "${value}" PARENT_SCOPE)
    endif()
  else()
    message(FATAL_ERROR "VANT_EXE is not an absolute path: '${value}'; expected ${expected}")
  endif()
endfunction()
