# Installation and the files through which hosts find the library: a CMake package (installed and
# in the build tree) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(RYN_FFT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ryn_fft)

# The build tree's package does not depend on installing: a subproject's parent may not install it.
export(TARGETS ryn_fft NAMESPACE ryn_fft:: FILE ${PROJECT_BINARY_DIR}/ryn_fftTargets.cmake)

# One config file serves the build tree and the installation: it names no paths of its own.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ryn_fftConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ryn_fftConfig.cmake
  INSTALL_DESTINATION ${RYN_FFT_CMAKE_DIR})
# Minor versions may break compatibility while the major version is 0.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ryn_fftConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)

if(NOT RYN_FFT_INSTALL)
  return()
endif()

# The include directory reaches the exported target through its INSTALL_INTERFACE alone; an INCLUDES
# DESTINATION here would list it a second time.
install(TARGETS ryn_fft EXPORT ryn_fftTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ryn_fft DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.hpp")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(EXPORT ryn_fftTargets NAMESPACE ryn_fft:: DESTINATION ${RYN_FFT_CMAKE_DIR})
install(FILES ${PROJECT_BINARY_DIR}/ryn_fftConfig.cmake ${PROJECT_BINARY_DIR}/ryn_fftConfigVersion.cmake
  DESTINATION ${RYN_FFT_CMAKE_DIR})

# The pkg-config file names its prefix in full, as distributions' files do, so that pkg-config's
# answers are clean paths. The prefix is known only when installing (cmake --install --prefix), so
# the file is written then; DESTDIR stays out of it. A moved installation is found with
# pkg-config --define-prefix, which takes the prefix from the file's own place.
set(RYN_FFT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(RYN_FFT_PC_PREFIX "@RYN_FFT_INSTALL_PREFIX@")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(RYN_FFT_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(RYN_FFT_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ryn_fft.pc.in ${PROJECT_BINARY_DIR}/ryn_fft.pc.install @ONLY)
install(CODE "
  set(RYN_FFT_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/ryn_fft.pc.install\" \"${PROJECT_BINARY_DIR}/ryn_fft.pc\" @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/ryn_fft.pc DESTINATION ${RYN_FFT_PC_DIR})
