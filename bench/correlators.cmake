# The correlators' speed beside their references. FFTW is the benchmark's
# reference only: the library never links it.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(FFTW3 QUIET IMPORTED_TARGET fftw3)
endif()
if(TARGET PkgConfig::FFTW3)
  set(FOVA_BENCH_FFTW PkgConfig::FFTW3)
else()
  find_path(FFTW3_INCLUDE_DIR fftw3.h)
  find_library(FFTW3_LIBRARY fftw3)
  if(FFTW3_INCLUDE_DIR AND FFTW3_LIBRARY)
    add_library(fova_bench_fftw3 INTERFACE)
    target_include_directories(fova_bench_fftw3 INTERFACE ${FFTW3_INCLUDE_DIR})
    target_link_libraries(fova_bench_fftw3 INTERFACE ${FFTW3_LIBRARY})
    set(FOVA_BENCH_FFTW fova_bench_fftw3)
  endif()
endif()

if(FOVA_BENCH_FFTW)
  add_executable(bench_correlators correlators_bench.cpp)
  # The plain multi-tau formulation the SDK is measured against lives with
  # the tests.
  target_include_directories(bench_correlators PRIVATE ${PROJECT_SOURCE_DIR}/tests/correlators)
  target_link_libraries(bench_correlators PRIVATE benchmark::benchmark FOVA ${FOVA_BENCH_FFTW})
else()
  message(STATUS "FFTW3 not found (libfftw3-dev): bench_correlators is not built")
endif()
