# The correlators: the multi-tau engine and the FFT autocorrelation.
list(APPEND FOVA_SOURCES
  correlators/multi_tau.cpp
  correlators/multi_tau_dump.cpp
  correlators/fft.cpp
  correlators/fft_classic.cpp
  correlators/fft_engine.cpp
  correlators/fft_power.cpp
  correlators/fft_tables.cpp
)
