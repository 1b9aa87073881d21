# The Debian package of the suite, built by CPack: `make package` or `cpack` in the build directory.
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
# dpkg-shlibdeps works out the libraries the programs link (libsndfile, libsoxr, libstdc++).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# vplay opens SDL2 at run time, out of sight of dpkg-shlibdeps, so its package is named
# here, with the version dpkg-shlibdeps gives when SDL2 is linked; CPack adds the rest.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0 (>= 2.0.12)")
set(CPACK_STRIP_FILES ON)
include(CPack)
