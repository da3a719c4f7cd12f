# Reliability: faults of the camera, the disk and the caller, tried one by
# one; allocation failures; two cameras at once; the fuzz targets.
option(FOVA_FUZZ "Build the libFuzzer targets (clang; see scripts/fuzz)" OFF)
if(FOVA_FUZZ)
  add_subdirectory(${CMAKE_CURRENT_SOURCE_DIR}/fuzz ${CMAKE_CURRENT_BINARY_DIR}/fuzz)
endif()

fova_sdk_test(fault_matrix SOURCES reliability/fault_matrix_test.cpp)

# A test whose allocator can be told to fail: it takes the C library's place
# in the test program, and the library's calls bind to it as they bind to
# the harness's usleep.
function(fova_failing_allocator_test name source)
  fova_sdk_test(${name} SOURCES ${source} reliability/failing_allocator.cpp)
  foreach(flavour IN LISTS FOVA_FLAVOURS)
    target_link_options(test_${name}_${flavour} PRIVATE
      -Wl,--export-dynamic-symbol=malloc -Wl,--export-dynamic-symbol=calloc
      -Wl,--export-dynamic-symbol=realloc -Wl,--export-dynamic-symbol=free)
  endforeach()
endfunction()

fova_failing_allocator_test(allocation reliability/allocation_test.cpp)
fova_failing_allocator_test(analysis_faults reliability/analysis_faults_test.cpp)

# Two cameras, each on its own thread; its own main and waits (see the
# source). A ThreadSanitizer build of it: configure a build directory with
# -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread
# -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
find_package(Threads REQUIRED)
foreach(flavour IN LISTS FOVA_FLAVOURS)
  set(target test_two_cameras_${flavour})
  add_executable(${target} reliability/two_cameras_test.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/sim/include)
  target_compile_definitions(${target} PRIVATE FOVA_MODULE_FILE="${FOVA_MODULE_${flavour}}")
  target_link_libraries(${target} PRIVATE ${FOVA_LIBRARY_${flavour}} GTest::gtest Threads::Threads
                        ${CMAKE_DL_LIBS})
  target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=usleep)
  add_dependencies(${target} fovasim)
  add_test(NAME two_cameras.${flavour} COMMAND ${target})
endforeach()

fova_sdk_test(state_table SOURCES reliability/state_table_test.cpp)
fova_sdk_test(bad_input SOURCES reliability/bad_input_test.cpp)
