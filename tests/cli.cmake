# The command-line program, driven as a user would drive it (pytest under
# Debian's Python, tmux for the live view). The demo runs apart from the
# rest so that ctest can run the two side by side.
set(FOVA_CLI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/cli)
set(FOVA_CLI_PYTEST /usr/bin/python3 -m pytest -q -p no:cacheprovider)
add_test(NAME cli.commands
  COMMAND ${FOVA_CLI_PYTEST} --ignore=${FOVA_CLI_DIR}/test_demo.py ${FOVA_CLI_DIR})
add_test(NAME cli.demo COMMAND ${FOVA_CLI_PYTEST} ${FOVA_CLI_DIR}/test_demo.py)
set_tests_properties(cli.commands cli.demo PROPERTIES ENVIRONMENT
  "FOVA_PROGRAM=$<TARGET_FILE:fova>;FOVA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;FOVA_INCOMPLETE_MODULE=$<TARGET_FILE:fova_incomplete_module>")
