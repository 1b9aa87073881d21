# The Debian package of the suite, built by CPack: `make package` or `cpack` in the build directory.
set(doc_files)

# The machine-readable copyright file carries the licence's permission text
# from LICENSE, one field line per line, a lone "." for each blank line.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*Copyright [^\n]*\n\n" "" permission "${licence}")
string(STRIP "${permission}" permission)
string(REPLACE "\n\n" "\n.\n" permission "${permission}")
string(REPLACE "\n" "\n " permission " ${permission}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/package/copyright @ONLY)
list(APPEND doc_files ${CMAKE_BINARY_DIR}/package/copyright)

set(changelog ${CMAKE_BINARY_DIR}/package/changelog.gz)
add_custom_command(
  OUTPUT ${changelog}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/changelog > ${changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog
  COMMENT "Compressing the package's changelog")
add_custom_target(package_changelog ALL DEPENDS ${changelog})
list(APPEND doc_files ${changelog})
install(FILES ${doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Only where the two programs really are static PIE does the override apply;
# cmake/PackageFiles.cmake adds it to the package alone.
set(CPACK_HUSKAL_LINTIAN_OVERRIDE)
if(static_pie_programs)
  set(CPACK_HUSKAL_LINTIAN_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME huskal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "huskal maintainers <maintainers@huskal.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "play a random VOC sound file from the current directory")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "huskal lists the current directory through its own DOS-style command
interpreter, picks one VOC file at random from the listing and plays it.

The package holds three programs: huskal, the picker; huskal-command, a
DOS-style command interpreter with DIR in the classic 8.3 layout; and
vplay, a VOC player that decodes every block type and codec of the format,
plays through SDL2 and converts to WAV, FLAC and other sound files.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps works out the libraries the programs link (libc6, libsndfile, libsoxr);
# cmake/PackageDepends.cmake adds SDL2, which vplay opens at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake)
set(CPACK_HUSKAL_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_HUSKAL_VPLAY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/vplay)
set(CPACK_HUSKAL_CXX ${CMAKE_CXX_COMPILER})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageFiles.cmake)
include(CPack)
