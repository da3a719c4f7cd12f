# Analysis of the snap: statistics, correlation images, self-calibrations.
fova_sdk_test(statistics SOURCES statistics_test.cpp)
fova_sdk_test(correlation_image SOURCES correlation_image_test.cpp)
fova_sdk_test(self_calibration SOURCES self_calibration_test.cpp)
fova_sdk_test(stream_correlation SOURCES stream_correlation_test.cpp)
# Every build of the tiled multi-tau kernel, including those this processor
# does not pick.
fova_sdk_test(multi_tau_tiles INTERNAL SOURCES multi_tau_tiles_test.cpp)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  foreach(flavour IN LISTS FOVA_FLAVOURS)
    target_compile_definitions(test_multi_tau_tiles_${flavour} PRIVATE FOVA_TILES_AVX2=1)
  endforeach()
endif()
