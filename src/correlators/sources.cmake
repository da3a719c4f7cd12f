# The correlators: the multi-tau engine (plain, tiled and streaming) and the
# FFT autocorrelation.
fova_unit(
  multi_tau.cpp
  multi_tau_dump.cpp
  multi_tau_tiles.cpp
  multi_tau_segments.cpp
  multi_tau_stream.cpp
  fft.cpp
  fft_classic.cpp
  fft_engine.cpp
  fft_power.cpp
  fft_tables.cpp
)

# On x86-64 the tiled multi-tau engine also has kernels for AVX2, AVX2 with
# AVX-VNNI and AVX-512 BW with VNNI, each in a file of its own compiled for
# it, and snaps have the segmented engine for the last two; the engine
# picks the widest the processor has at run time (FOVA_TILES_AVX2, set for
# the whole library and its tests in src/CMakeLists.txt).
set(tiles ${CMAKE_CURRENT_LIST_DIR}/multi_tau_tiles.cpp)
set(tiles_avx2 ${CMAKE_CURRENT_LIST_DIR}/multi_tau_tiles_avx2.cpp)
set(tiles_avx_vnni ${CMAKE_CURRENT_LIST_DIR}/multi_tau_tiles_avx_vnni.cpp)
set(tiles_avx512 ${CMAKE_CURRENT_LIST_DIR}/multi_tau_tiles_avx512.cpp)
set(segments_avx_vnni ${CMAKE_CURRENT_LIST_DIR}/multi_tau_segments_avx_vnni.cpp)
set(segments_avx512 ${CMAKE_CURRENT_LIST_DIR}/multi_tau_segments_avx512.cpp)
set(tiles_x86 ${tiles_avx2} ${tiles_avx_vnni} ${tiles_avx512} ${segments_avx_vnni}
              ${segments_avx512})
if(FOVA_X86_64)
  fova_unit(multi_tau_tiles_avx2.cpp multi_tau_tiles_avx_vnni.cpp multi_tau_tiles_avx512.cpp
            multi_tau_segments_avx_vnni.cpp multi_tau_segments_avx512.cpp)
  set_source_files_properties(${tiles_avx2} PROPERTIES COMPILE_OPTIONS -mavx2)
  set_source_files_properties(${tiles_avx_vnni} ${segments_avx_vnni} PROPERTIES COMPILE_OPTIONS
                              "-mavx2;-mavxvnni")
  set_source_files_properties(${tiles_avx512} ${segments_avx512} PROPERTIES COMPILE_OPTIONS
                              "-mavx2;-mavx512f;-mavx512bw;-mavx512vnni")
else()
  list(APPEND FOVA_SOURCES_OTHER_PROCESSORS ${tiles_x86})
endif()
# GCC would keep the rows that one step of the kernel's loop shares with the
# next in registers, which the eight accumulators need: it spills them and
# runs slower.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_property(SOURCE ${tiles} ${tiles_x86} APPEND PROPERTY COMPILE_OPTIONS -fno-predictive-commoning)
  # GCC 12's own AVX-512 intrinsics start from undefined vectors, which it
  # then reports as uninitialised, or maybe so, where they are inlined.
  set_property(SOURCE ${tiles_avx512} ${segments_avx512} APPEND PROPERTY COMPILE_OPTIONS
               -Wno-maybe-uninitialized)
  set_property(SOURCE ${segments_avx512} APPEND PROPERTY COMPILE_OPTIONS -Wno-uninitialized)
endif()
