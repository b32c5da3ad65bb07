# Hardening, where the flags given (dpkg-buildflags', say) do not already
# choose: the stack protector, stack clash protection and control-flow
# protection where the compiler has them; _FORTIFY_SOURCE, which needs the
# optimiser and which the sanitizers do not go with; full RELRO and
# immediate binding.
if(TOLMAR_HARDEN)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" tolmar_build_type)
  set(tolmar_given_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${tolmar_build_type}} ${TOLMAR_CPPFLAGS}")
  if(NOT tolmar_given_flags MATCHES "-f(no-)?stack-protector")
    add_compile_options(-fstack-protector-strong)
  endif()
  # Windows probes every large stack frame itself (__chkstk), and MinGW's
  # GCC 12 fails on the flag where it meets SEH: no stack clash protection there.
  if(NOT WIN32)
    check_cxx_compiler_flag(-fstack-clash-protection TOLMAR_HAS_STACK_CLASH_PROTECTION)
  endif()
  if(TOLMAR_HAS_STACK_CLASH_PROTECTION AND NOT tolmar_given_flags MATCHES "-f(no-)?stack-clash-protection")
    add_compile_options(-fstack-clash-protection)
  endif()
  check_cxx_compiler_flag(-fcf-protection TOLMAR_HAS_CF_PROTECTION)
  if(TOLMAR_HAS_CF_PROTECTION AND NOT tolmar_given_flags MATCHES "-fcf-protection")
    add_compile_options(-fcf-protection)
  endif()
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE\n#error\n#endif\nint main() {}" TOLMAR_COMPILER_FORTIFIES)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT tolmar_given_flags MATCHES "_FORTIFY_SOURCE" AND NOT TOLMAR_COMPILER_FORTIFIES
     AND NOT TOLMAR_SANITIZE AND NOT TOLMAR_FUZZ)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  if(WIN32)
    # MinGW-w64 keeps the stack protector's and the checked functions' run-time
    # in libssp, which only a link that asks for the protector brings in.
    add_link_options(-fstack-protector-strong)
  else()
    add_link_options(LINKER:-z,relro LINKER:-z,now)
  endif()
endif()
