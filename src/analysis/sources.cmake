# Analysis of the snap: pixel series, frame sums, the mean and
# standard-deviation images, correlation curves and images, the stream
# correlator's interface and the self-calibrations.
fova_unit(
  pixel_series.cpp
  frame_sums.cpp
  statistics.cpp
  correlation_mode.cpp
  correlation_curves.cpp
  correlation_image.cpp
  stream_correlation.cpp
  self_calibration.cpp
)

# On x86-64 the 8-bit frame sums also have builds for AVX2 and for AVX-512
# BW with VNNI, each in a file of its own compiled for it; sum_frames picks
# the widest the processor has at run time (FOVA_SUMS_AVX512, set in
# src/CMakeLists.txt for x86-64).
set(sums_avx2 ${CMAKE_CURRENT_LIST_DIR}/frame_sums_avx2.cpp)
set(sums_avx512 ${CMAKE_CURRENT_LIST_DIR}/frame_sums_avx512.cpp)
if(FOVA_X86_64)
  fova_unit(frame_sums_avx2.cpp frame_sums_avx512.cpp)
  set_source_files_properties(${sums_avx2} PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${sums_avx512} PROPERTIES COMPILE_OPTIONS
                              "-mavx2;-mavx512f;-mavx512bw;-mavx512vnni")
  # GCC 12's own AVX-512 intrinsics start from undefined vectors, which it
  # then reports as maybe uninitialised where they are inlined.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${sums_avx512} APPEND PROPERTY COMPILE_OPTIONS -Wno-maybe-uninitialized)
  endif()
else()
  list(APPEND FOVA_SOURCES_OTHER_PROCESSORS ${sums_avx2} ${sums_avx512})
endif()
