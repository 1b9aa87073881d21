# Run by cpack on the installed files before it packs them: the packages'
# date, the lintian override, and the programs stripped as Debian strips them,
# their debug symbols in a package of their own beside huskal's.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# Every file in the packages dates from the last commit, so that two packages
# of one commit are the same bytes. A SOURCE_DATE_EPOCH already set is kept;
# outside a git checkout the changelog's last entry gives the date.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_HUSKAL_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT epoch MATCHES "^[0-9]+$")
    execute_process(COMMAND dpkg-parsechangelog -l "${CPACK_HUSKAL_SOURCE_DIR}/cmake/changelog"
                            -S Timestamp
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  endif()
endif()

# Only the package carries the override: an install of its own into a prefix
# has no use for it.
if(CPACK_HUSKAL_LINTIAN_OVERRIDE)
  file(MAKE_DIRECTORY "${staged}/share/lintian/overrides")
  file(COPY_FILE "${CPACK_HUSKAL_LINTIAN_OVERRIDE}" "${staged}/share/lintian/overrides/huskal")
endif()

# As dh_strip does: each program's debug symbols into
# usr/lib/debug/.build-id/NN/REST.debug, the program stripped of them and of
# the compiler's notes, with a link to its debug file.
find_program(objcopy NAMES objcopy REQUIRED)
find_program(strip NAMES strip REQUIRED)
find_program(readelf NAMES readelf REQUIRED)
set(debug_name ${CPACK_PACKAGE_NAME}-dbgsym)
set(debug_root "${CPACK_TOPLEVEL_DIRECTORY}/${debug_name}")
file(REMOVE_RECURSE "${debug_root}")
set(build_ids)
set(md5sums)
file(GLOB programs "${staged}/bin/*")
foreach(program IN LISTS programs)
  file(READ "${program}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND "${readelf}" -n "${program}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${program} has no build ID")
  endif()
  set(debug_file usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  list(APPEND build_ids ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
  get_filename_component(debug_dir "${debug_root}/${debug_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${debug_dir}")
  execute_process(
    COMMAND "${objcopy}" --only-keep-debug --compress-debug-sections "${program}"
            "${debug_root}/${debug_file}"
    COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${debug_root}/${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND "${strip}" --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${objcopy}" --add-gnu-debuglink "${debug_root}/${debug_file}" "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(MD5 "${debug_root}/${debug_file}" sum)
  string(APPEND md5sums "${sum}  ${debug_file}\n")
endforeach()
if(NOT build_ids)
  return()
endif()

# The -dbgsym package itself, built by dpkg-deb as debhelper builds one, into
# the directory where cpack leaves huskal's.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
list(SORT build_ids)
list(JOIN build_ids " " build_ids)
file(MAKE_DIRECTORY "${debug_root}/DEBIAN" "${debug_root}/usr/share/doc")
file(CREATE_LINK ${CPACK_PACKAGE_NAME} "${debug_root}/usr/share/doc/${debug_name}" SYMBOLIC)
file(WRITE "${debug_root}/DEBIAN/md5sums" "${md5sums}")
file(WRITE "${debug_root}/DEBIAN/control" "\
Package: ${debug_name}
Source: ${CPACK_PACKAGE_NAME}
Version: ${CPACK_PACKAGE_VERSION}
Auto-Built-Package: debug-symbols
Architecture: ${architecture}
Maintainer: ${CPACK_PACKAGE_CONTACT}
Depends: ${CPACK_PACKAGE_NAME} (= ${CPACK_PACKAGE_VERSION})
Section: debug
Priority: optional
Description: debug symbols for ${CPACK_PACKAGE_NAME}
Build-Ids: ${build_ids}
")
execute_process(
  COMMAND dpkg-deb --root-owner-group --build "${debug_root}"
          "${CPACK_PACKAGE_DIRECTORY}/${debug_name}_${CPACK_PACKAGE_VERSION}_${architecture}.ddeb"
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
