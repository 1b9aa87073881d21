# How the programs are built and linked: sanitizers, static PIE, the static C++ run-time, LTO.
#
# Included before the programs are defined, so that the options and the
# compile flags apply to every target; huskal_apply_link_modes() is called
# once they are all defined. Sets static_pie_programs and lto_programs, which
# bench/ reads to link its scan driver as huskal is linked.

# The suite's own libraries under the picker, the interpreter and the
# fuzzers: one list for every loop over them (link-time optimisation here,
# the fuzzers' instrumentation in fuzz/).
set(huskal_libraries huskal_system huskal_platform huskal_runtime huskal_picker huskal_dosnames
                     huskal_command_core huskal_voc)

option(HUSKAL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(HUSKAL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The programs start each other for every run, so their start-up counts:
# with the C++ run-time linked in, a start loads and relocates one library
# fewer, which is most of what a start costs.
option(HUSKAL_STATIC_CXX_RUNTIME "Link the C++ run-time into the three programs" ON)
set(static_cxx_runtime OFF)
if(HUSKAL_STATIC_CXX_RUNTIME AND NOT HUSKAL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(static_cxx_runtime ON)
endif()

# huskal and huskal-command need nothing but the C and C++ run-times. Linked
# as static position-independent executables they start without the dynamic
# loader, and Debian's tools accept them, which they do not for plain -static.
# The sanitizers' run-times are shared libraries, so they turn it off.
option(HUSKAL_STATIC_PIE "Link huskal and huskal-command as static PIE" ON)
set(static_pie_programs)
if(HUSKAL_STATIC_PIE AND NOT HUSKAL_SANITIZE)
  set(static_pie_programs huskal huskal-command)
  # Every object such a program links must be position-independent.
  add_compile_options(-fPIE)
endif()

# The listing scan takes a few small steps for every field, in the picker's
# loop and in the run-time's files, and the interpreter's listing one for
# every entry: optimised at link time, they are inlined across those files.
# The objects keep their plain code as well, and every other program, the
# tests among them, links that code without the optimisation.
option(HUSKAL_LTO "Link huskal and huskal-command with link-time optimisation" ON)
set(lto_programs)
if(HUSKAL_LTO AND NOT HUSKAL_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(lto_programs huskal huskal-command)
  # A link that meets such objects optimises them again unless told not to.
  add_link_options("$<$<NOT:$<BOOL:$<TARGET_PROPERTY:INTERPROCEDURAL_OPTIMIZATION>>>:-fno-lto>")
endif()

# The link options of the three programs, once they and huskal_libraries are defined.
function(huskal_apply_link_modes)
  if(lto_programs)
    foreach(library IN LISTS huskal_libraries)
      target_compile_options(${library} PRIVATE -flto=auto -ffat-lto-objects)
    endforeach()
    set_target_properties(${lto_programs} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
  # The Makefile generator does not relink for changed link options alone:
  # the links depend on a file that holds the choices, rewritten only when
  # they change.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/link-mode.txt
    CONTENT "static PIE: ${static_pie_programs}; static C++ run-time: ${static_cxx_runtime}; \
link-time optimisation: ${lto_programs}\n")
  # Only the programs themselves: the tests link shared libraries of their
  # own that want the shared C++ run-time.
  foreach(program huskal huskal-command vplay)
    set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/link-mode.txt)
    if(program IN_LIST static_pie_programs)
      # -static-pie links both run-times in; GCC 12 links a program that
      # cannot start when -static-libgcc is given beside it.
      target_link_options(${program} PRIVATE -static-pie)
    elseif(static_cxx_runtime)
      target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
    endif()
  endforeach()
endfunction()
