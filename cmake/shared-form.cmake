# How the ELF shared form links: tolmar-shared and its module
# libtolmar-rt.so.1, made to start fast. A small run is mostly start-up, and
# every shared object the loader opens, and every symbol it looks up, costs
# each run; so a start loads the module, the C library and GCC's unwinder
# alone, and looks up little beyond the C library's functions. Full RELRO
# and immediate binding stay, from the hardening above.

# Packed relative relocations (DT_RELR; binutils 2.38 and glibc 2.36): the
# loader applies the many address fix-ups of position-independent code
# from a small bitmap instead of a table of one record each (the programs
# then need glibc 2.36). A linker that cannot pack them (aarch64 and s390x
# in binutils 2.40) says it ignores the option, even with
# --fatal-warnings, which the check takes for a no.
set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,-z,pack-relative-relocs)
check_cxx_source_compiles("int main() { return 0; }" TOLMAR_LINKER_PACKS_RELOCS FAIL_REGEX "pack-relative-relocs ignored")
unset(CMAKE_REQUIRED_LINK_OPTIONS)

# The C++ run-time (libstdc++) is linked into the module and into the
# program, each its own copy, as on Windows: loading libstdc++.so.6 alone
# costs a start more than the whole run of the self-contained form, as it
# resolves thousands of its own symbols. The module's copy is hidden
# (--exclude-libs), so that every object that links the module, programs
# and tests, takes its own. GCC's unwinder stays shared (libgcc_s.so.1):
# exceptions cross between the copies both ways (failures raised in the
# module unwind through the program to the module's handlers; the
# in-process tests' ends of the process unwind through the module), and
# each copy's personality routine must work on the frames of the one
# unwinder that walks them; two static unwinders abort there. The tests of
# the shared form, linked as the program is, run every such crossing.
# Not under the sanitizers: AddressSanitizer must see every allocation
# through the shared C++ run-time.
set(TOLMAR_SHARED_RUNTIMES_INSIDE OFF)
if(NOT TOLMAR_SANITIZE AND NOT TOLMAR_FUZZ)
  set(TOLMAR_SHARED_RUNTIMES_INSIDE ON)
endif()

# The module's calls to its own functions bind inside it when it is linked
# (-Bsymbolic-functions): none is looked up at start or goes through the
# module's PLT. Its data (vtables, type information, tables that the tests
# replace) still binds as usual, so a program's copy of any of it stays the
# one copy. A library that no symbol is taken from is not recorded as
# needed (--as-needed).
target_link_options(tolmar-rt PRIVATE LINKER:-Bsymbolic-functions LINKER:--as-needed)
if(TOLMAR_LINKER_PACKS_RELOCS)
  target_link_options(tolmar-rt PRIVATE LINKER:-z,pack-relative-relocs)
endif()
if(TOLMAR_SHARED_RUNTIMES_INSIDE)
  # The C++ run-time linked in, none of its symbols exported; and the module
  # needs no symbol that neither it nor the libraries it names define
  # (-z defs): nothing from the program.
  target_link_options(tolmar-rt PRIVATE -static-libstdc++ LINKER:--exclude-libs,ALL LINKER:-z,defs)
endif()

# What links the module as the program does: tolmar-shared (both of its
# links), and the tests that run the shared form in their own process.
function(tolmar_link_as_shared_form target)
  target_link_options(${target} PRIVATE LINKER:--as-needed)
  if(TOLMAR_LINKER_PACKS_RELOCS)
    target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
  if(TOLMAR_SHARED_RUNTIMES_INSIDE)
    # Its own copy of the C++ run-time (above).
    target_link_options(${target} PRIVATE -static-libstdc++)
    # The C library's math functions from its static archive, as tolmar has
    # them: the program's one (lroundf, for the command tail's positions)
    # is plain code, and libm.so.6 would be one more object to load at each
    # start. After the objects, so that the archive serves their calls.
    target_link_libraries(${target} PRIVATE "-Wl,--push-state,-Bstatic,-lm,--pop-state")
  endif()
endfunction()
tolmar_link_as_shared_form(tolmar-shared)
tolmar_link_as_shared_form(tolmar-shared-to-install)
