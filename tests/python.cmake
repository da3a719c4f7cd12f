# The Python package's tests under Debian's Python, against this build's
# Linux flavour and simulated camera module (the package reads where they
# are from the environment).
set(FOVA_PYTHON_ENVIRONMENT
  "FOVA_LIBRARY=$<TARGET_FILE:FOVA>"
  "FOVA_MODULE_DIR=$<TARGET_FILE_DIR:fovasim>"
  "PYTHONDONTWRITEBYTECODE=1")
set(FOVA_PYTHON_TESTS ON)
if(FOVA_SANITIZE)
  # The interpreter is not instrumented, so the sanitizer runtime has to be
  # loaded before anything else; the interpreter's own allocations are
  # never freed, so leak checks would only report those.
  foreach(runtime libasan.so libclang_rt.asan-x86_64.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE FOVA_ASAN_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${FOVA_ASAN_RUNTIME}" AND EXISTS "${FOVA_ASAN_RUNTIME}")
      break()
    endif()
    set(FOVA_ASAN_RUNTIME "")
  endforeach()
  if(FOVA_ASAN_RUNTIME)
    list(APPEND FOVA_PYTHON_ENVIRONMENT "LD_PRELOAD=${FOVA_ASAN_RUNTIME}"
         "ASAN_OPTIONS=detect_leaks=0")
  else()
    message(STATUS "No shared sanitizer runtime found: the Python tests are left out")
    set(FOVA_PYTHON_TESTS OFF)
  endif()
endif()
if(FOVA_PYTHON_TESTS)
  fova_pytest_files(python ${PROJECT_SOURCE_DIR}/python/tests
    ENVIRONMENT ${FOVA_PYTHON_ENVIRONMENT} TIMEOUT 300)
endif()
