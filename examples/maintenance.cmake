# The maintenance program: writes calibration tables into the configuration
# flash. Run it in the directory that holds the module library and the table
# files.
add_executable(fova_example_flash_calibration flash_calibration.c)
target_link_libraries(fova_example_flash_calibration PRIVATE FOVA)
add_dependencies(fova_example_flash_calibration fovasim)
