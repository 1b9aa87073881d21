# Run by cpack on the installed files before it packs them: the lintian
# override, which only the package carries.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# An install of its own into a prefix has no use for the override.
if(CPACK_HUSKAL_LINTIAN_OVERRIDE)
  file(MAKE_DIRECTORY "${staged}/share/lintian/overrides")
  file(COPY_FILE "${CPACK_HUSKAL_LINTIAN_OVERRIDE}" "${staged}/share/lintian/overrides/huskal")
endif()
