# The hardening that Debian builds its programs with, for every program of
# the project: each flag only where a test with this compiler and linker
# shows that it takes effect, so that another compiler or target builds as
# before, without it. Included once, after `quarrow_build` is made; the
# compile and link options go on it, so that they reach our own targets
# alone (PIE, a directory default, reaches every target made after it).
#
# ELF targets (GCC, Clang):
# - PIE, and -z relro -z now: the relocated data read-only once the loader
#   has bound every symbol at start-up.
# - -fstack-protector-strong, -fstack-clash-protection, and -fcf-protection
#   where the target has it (x86: the compiler then defines __CET__).
# - _FORTIFY_SOURCE, level 3 where the C library gives it, else 2, in the
#   optimised configurations only: the checks need the optimiser's object
#   sizes, and glibc warns (an error under warnings as errors) without it.
#   Not where CMAKE_CXX_FLAGS names a level already (the user's choice
#   stands, and a second definition would be a warning), nor under a
#   sanitizer, whose own checks of these calls take the place of the
#   checked variants. Given as -U then -D, since some compilers define a
#   level of their own.
# Windows with mingw-w64: ASLR (--dynamicbase, --high-entropy-va) and DEP
# (--nxcompat). binutils from 2.36 on sets all three by default; they are
# given anyway, so that an older linker does too. Microsoft's linker has
# them on by default.
include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

if(MINGW)
  foreach(flag --dynamicbase --high-entropy-va --nxcompat)
    string(MAKE_C_IDENTIFIER "QUARROW_LD_${flag}" have)
    check_linker_flag(CXX "LINKER:${flag}" ${have})
    if(${have})
      target_link_options(quarrow_build INTERFACE "LINKER:${flag}")
    endif()
  endforeach()
  return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE quarrow_pie_output LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  message(STATUS "Hardening: no PIE with this toolchain")
endif()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" QUARROW_LD_RELRO_NOW)
if(QUARROW_LD_RELRO_NOW)
  target_link_options(quarrow_build INTERFACE "LINKER:-z,relro" "LINKER:-z,now")
endif()

check_cxx_compiler_flag(-fstack-protector-strong QUARROW_CXX_STACK_PROTECTOR_STRONG)
if(QUARROW_CXX_STACK_PROTECTOR_STRONG)
  target_compile_options(quarrow_build INTERFACE -fstack-protector-strong)
endif()
check_cxx_compiler_flag(-fstack-clash-protection QUARROW_CXX_STACK_CLASH_PROTECTION)
if(QUARROW_CXX_STACK_CLASH_PROTECTION)
  target_compile_options(quarrow_build INTERFACE -fstack-clash-protection)
endif()
set(CMAKE_REQUIRED_FLAGS -fcf-protection)
check_cxx_source_compiles("#ifndef __CET__\n#error no control-flow protection\n#endif\nint main() { return 0; }"
  QUARROW_CXX_CF_PROTECTION)
unset(CMAKE_REQUIRED_FLAGS)
if(QUARROW_CXX_CF_PROTECTION)
  target_compile_options(quarrow_build INTERFACE -fcf-protection)
endif()

# The level the C library really applies (glibc's __USE_FORTIFY_LEVEL), with
# the release configuration's optimisation, as the build will compile.
set(quarrow_flags "${CMAKE_CXX_FLAGS}")
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  string(APPEND quarrow_flags " ${CMAKE_CXX_FLAGS_${config}}")
endforeach()
if(quarrow_flags MATCHES "_FORTIFY_SOURCE")
  message(STATUS "Hardening: _FORTIFY_SOURCE as CMAKE_CXX_FLAGS sets it")
elseif(quarrow_flags MATCHES "-fsanitize")
  message(STATUS "Hardening: no _FORTIFY_SOURCE under a sanitizer")
else()
  foreach(level 3 2)
    set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_RELEASE} -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level}")
    check_cxx_source_compiles("#include <cstring>\n#if !defined(__USE_FORTIFY_LEVEL) || __USE_FORTIFY_LEVEL < ${level}\n#error not fortified\n#endif\nint main() { return 0; }"
      QUARROW_CXX_FORTIFY_${level})
    unset(CMAKE_REQUIRED_FLAGS)
    if(QUARROW_CXX_FORTIFY_${level})
      target_compile_options(quarrow_build INTERFACE
        "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${level}>")
      break()
    endif()
  endforeach()
  if(NOT QUARROW_CXX_FORTIFY_3 AND NOT QUARROW_CXX_FORTIFY_2)
    message(STATUS "Hardening: no _FORTIFY_SOURCE with this compiler and C library")
  endif()
endif()
