# Debian's hardening flags, for every build but the sanitizers' and the fuzzers'.
# Optimised code calls the checked forms of the C library's string, memory
# and I/O functions wherever a buffer's size is known (fortify), and each
# program binds every symbol at start so that its relocations can be made
# read-only (relro, now). The checks need optimisation, and the sanitizers
# check the same calls in their own way.
set(fortified OFF)
if(NOT HUSKAL_SANITIZE AND NOT HUSKAL_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(fortified ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
