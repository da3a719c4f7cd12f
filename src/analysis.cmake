# Analysis of the snap: statistics, correlation images, self-calibrations.
list(APPEND FOVA_SOURCES
  camera/pixel_series.cpp
  camera/frame_sums.cpp
  camera/statistics.cpp
  camera/correlation_curves.cpp
  camera/correlation_image.cpp
  camera/self_calibration.cpp
  camera/stream_correlation.cpp
  correlators/multi_tau_tiles.cpp
  correlators/multi_tau_stream.cpp
)
# On x86-64 the tiled multi-tau engine also has a kernel for AVX2, in a file
# of its own compiled for it; the engine picks it at run time.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  list(APPEND FOVA_SOURCES correlators/multi_tau_tiles_avx2.cpp)
  set_source_files_properties(correlators/multi_tau_tiles_avx2.cpp PROPERTIES COMPILE_OPTIONS -mavx2)
  set_source_files_properties(correlators/multi_tau_tiles.cpp PROPERTIES COMPILE_DEFINITIONS FOVA_TILES_AVX2=1)
endif()
# GCC would keep the rows that one step of the kernel's loop shares with the
# next in registers, which the eight accumulators need: it spills them and
# runs slower.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_property(SOURCE correlators/multi_tau_tiles.cpp correlators/multi_tau_tiles_avx2.cpp
               APPEND PROPERTY COMPILE_OPTIONS -fno-predictive-commoning)
endif()
