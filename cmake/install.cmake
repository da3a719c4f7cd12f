# Installation: the two libraries, the public header, the simulated camera
# module with its control header, the command-line program, a CMake package
# (find_package(FOVA) gives FOVA::FOVA and FOVA::FOVA_SDK) and pkg-config
# files (fova.pc, fova-sdk.pc).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(FOVA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/FOVA)
# The simulated module lives apart from the system's libraries: it is loaded
# by file name from a working directory, never linked.
set(FOVA_INSTALL_SIMDIR ${CMAKE_INSTALL_LIBDIR}/fova/sim)

install(TARGETS FOVA FOVA_SDK EXPORT FOVATargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/FOVA_SDK.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS fovasim LIBRARY DESTINATION ${FOVA_INSTALL_SIMDIR})
if(NOT APPLE)
  install(FILES ${CMAKE_BINARY_DIR}/bin/${FOVA_MODULE_FILE_MACOS} DESTINATION ${FOVA_INSTALL_SIMDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/sim/include/fovasim.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET fova)
  install(TARGETS fova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT FOVATargets NAMESPACE FOVA:: DESTINATION ${FOVA_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/FOVAConfig.cmake.in
  ${CMAKE_BINARY_DIR}/FOVAConfig.cmake INSTALL_DESTINATION ${FOVA_INSTALL_CMAKEDIR}
  PATH_VARS FOVA_INSTALL_SIMDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/FOVAConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/FOVAConfig.cmake ${CMAKE_BINARY_DIR}/FOVAConfigVersion.cmake
  DESTINATION ${FOVA_INSTALL_CMAKEDIR})

# The .pc files find their prefix from where they lie, so an installed tree
# can be moved.
file(RELATIVE_PATH FOVA_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
foreach(pc fova fova-sdk)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
