# Configuration flash maintenance, the RC4 unit and the key array.
fova_sdk_test(flash_maintenance SOURCES flash_maintenance_test.cpp)
fova_sdk_test(rc4 SOURCES rc4_test.cpp)
# The key array must hold exactly the configured text.
target_compile_definitions(test_rc4_objects PRIVATE
  "FOVA_KEY_NOX_BYTES=${FOVA_KEY_NOX_BYTES}")

# The build refuses a key text of the wrong length or with characters outside
# printable ASCII, and accepts a good one.
set(key_setting_check ${PROJECT_SOURCE_DIR}/src/maintenance.cmake)
set(key_setting_too_short "FOVA SDK key array - set FOVA_KEY_NOX_TEXT at configure time to your own")
set(key_setting_too_long "FOVA SDK key array - set FOVA_KEY_NOX_TEXT at configure time to your own.!")
set(key_setting_empty "")
set(key_setting_tab "FOVA SDK key array - set FOVA_KEY_NOX_TEXT at configure time to your\town.")
set(key_setting_non_ascii "FOVA SDK key array - set FOVA_KEY_NOX_TEXT at configure time to your én.")
set(key_setting_length_error "FOVA_KEY_NOX_TEXT must have exactly 73 characters")
set(key_setting_character_error "FOVA_KEY_NOX_TEXT may hold only printable ASCII")
foreach(case too_short:length too_long:length empty:length tab:character non_ascii:character)
  string(REPLACE ":" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 error)
  add_test(NAME rc4_key_setting.refuses_${name}
    COMMAND ${CMAKE_COMMAND} "-DFOVA_KEY_NOX_TEXT=${key_setting_${name}}" -P ${key_setting_check})
  set_tests_properties(rc4_key_setting.refuses_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${key_setting_${error}_error}")
endforeach()
add_test(NAME rc4_key_setting.accepts_printable_text
  COMMAND ${CMAKE_COMMAND} "-DFOVA_KEY_NOX_TEXT=~!;\"\\ {}[]<>|&*$#@%^()_+=-:'?,./` printable ASCII only, exactly seventy-t"
          -P ${key_setting_check})
set_tests_properties(rc4_key_setting.accepts_printable_text PROPERTIES
  PASS_REGULAR_EXPRESSION "FOVA_KEY_NOX_TEXT accepted")
