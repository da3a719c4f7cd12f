# The correlators: the multi-tau engine (plain, tiled and streaming) and the
# FFT autocorrelation.
fova_unit(
  multi_tau.cpp
  multi_tau_dump.cpp
  multi_tau_tiles.cpp
  multi_tau_stream.cpp
  fft.cpp
  fft_classic.cpp
  fft_engine.cpp
  fft_power.cpp
  fft_tables.cpp
)

# On x86-64 the tiled multi-tau engine also has a kernel for AVX2, in a file
# of its own compiled for it; the engine picks it at run time
# (FOVA_TILES_AVX2, set for the whole library and its tests in
# src/CMakeLists.txt).
set(tiles ${CMAKE_CURRENT_LIST_DIR}/multi_tau_tiles.cpp)
set(tiles_avx2 ${CMAKE_CURRENT_LIST_DIR}/multi_tau_tiles_avx2.cpp)
if(FOVA_X86_64)
  fova_unit(multi_tau_tiles_avx2.cpp)
  set_source_files_properties(${tiles_avx2} PROPERTIES COMPILE_OPTIONS -mavx2)
else()
  list(APPEND FOVA_SOURCES_OTHER_PROCESSORS ${tiles_avx2})
endif()
# GCC would keep the rows that one step of the kernel's loop shares with the
# next in registers, which the eight accumulators need: it spills them and
# runs slower.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_property(SOURCE ${tiles} ${tiles_avx2} APPEND PROPERTY COMPILE_OPTIONS -fno-predictive-commoning)
endif()
