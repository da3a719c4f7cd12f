# The analysis of a snap beside its references: a plain read pass, the plain
# per-pixel multi-tau walk, python3-multipletau (a script this benchmark
# runs) and, when FFTW is there (libfftw3-dev, found by correlators.cmake),
# a per-pixel FFTW plan. FFTW is the benchmark's reference only.
add_executable(bench_analysis analysis_bench.cpp)
target_link_libraries(bench_analysis PRIVATE benchmark::benchmark FOVA fovasim)
target_compile_definitions(bench_analysis PRIVATE
  FOVA_BENCH_MULTIPLETAU_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/analysis_multipletau.py")
target_link_options(bench_analysis PRIVATE -Wl,--export-dynamic-symbol=usleep)
if(FOVA_BENCH_FFTW)
  target_link_libraries(bench_analysis PRIVATE ${FOVA_BENCH_FFTW})
  target_compile_definitions(bench_analysis PRIVATE FOVA_BENCH_HAVE_FFTW=1)
endif()

# The stream correlator fed live and over a 1 GiB file set, beside the
# camera's delivery, a plain read of the set and the engine's own cost.
add_executable(bench_stream_corr stream_corr_bench.cpp)
target_link_libraries(bench_stream_corr PRIVATE benchmark::benchmark FOVA fovasim)
target_link_options(bench_stream_corr PRIVATE -Wl,--export-dynamic-symbol=usleep)

# The builds of the tiled multi-tau kernel and of the frame sums, each forced
# in turn: the one
# benchmark that links the library's objects, to reach the switch no client
# has.
add_executable(bench_engine_paths engine_paths_bench.cpp)
target_link_libraries(bench_engine_paths PRIVATE benchmark::benchmark fova_internal_linux fovasim)
target_link_options(bench_engine_paths PRIVATE -Wl,--export-dynamic-symbol=usleep)
