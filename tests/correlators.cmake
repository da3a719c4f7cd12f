# The correlators: the multi-tau engine and the FFT routines through the
# exported functions, and the units the exported functions cannot reach.
fova_sdk_test(correlators SOURCES correlators_test.cpp fft_test.cpp)
fova_sdk_test(correlators_internal INTERNAL SOURCES correlators_internal_test.cpp)
