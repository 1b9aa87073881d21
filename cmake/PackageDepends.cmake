# Read by cpack when it makes the package: the dependency on SDL2, which vplay
# opens at run time out of sight of dpkg-shlibdeps, computed from the build's vplay.
if(CPACK_GENERATOR STREQUAL "DEB" AND EXISTS "${CPACK_HUSKAL_VPLAY}")
  execute_process(
    COMMAND sh "${CPACK_HUSKAL_SOURCE_DIR}/cmake/sdl-depends" "${CPACK_HUSKAL_VPLAY}"
            "${CPACK_HUSKAL_CXX}"
    OUTPUT_VARIABLE sdl_depends
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR sdl_depends STREQUAL "")
    message(FATAL_ERROR "The dependency on SDL2 could not be computed")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${sdl_depends}")
endif()
