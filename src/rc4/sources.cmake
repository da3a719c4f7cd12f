# The RC4 unit (compiled to nothing in the Linux flavour) and the exported
# key array with its build setting.
#
# The key text can also be checked on its own, without configuring:
#   cmake -DFOVA_KEY_NOX_TEXT=... -P src/rc4/sources.cmake

# Turns the key text into the byte list that key_nox.cpp is compiled
# with ("0x46,0x4F,..."), refusing any text that is not exactly 73 printable
# ASCII characters: the array must keep its layout whatever the setting.
function(fova_key_nox_bytes text out)
  string(LENGTH "${text}" length)
  if(NOT length EQUAL 73)
    message(FATAL_ERROR
      "FOVA_KEY_NOX_TEXT must have exactly 73 characters (the carriage return "
      "is added by the build); it has ${length}.")
  endif()
  if(NOT text MATCHES "^[ -~]+$")
    message(FATAL_ERROR
      "FOVA_KEY_NOX_TEXT may hold only printable ASCII characters (space to ~).")
  endif()
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE ",$" "" bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  fova_key_nox_bytes("${FOVA_KEY_NOX_TEXT}" bytes)
  message(STATUS "FOVA_KEY_NOX_TEXT accepted")
  return()
endif()

fova_unit(rc4.cpp key_nox.cpp)

set(FOVA_KEY_NOX_TEXT
  "FOVA SDK key array - set FOVA_KEY_NOX_TEXT at configure time to your own."
  CACHE STRING
  "Key text of the exported key_nox array: exactly 73 printable ASCII characters")
fova_key_nox_bytes("${FOVA_KEY_NOX_TEXT}" FOVA_KEY_NOX_BYTES)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/key_nox.cpp PROPERTIES
  COMPILE_DEFINITIONS "FOVA_KEY_NOX_BYTES=${FOVA_KEY_NOX_BYTES}")
# The tests hold the built array against the setting.
set(FOVA_KEY_NOX_BYTES "${FOVA_KEY_NOX_BYTES}" CACHE INTERNAL "key_nox text as byte values")
