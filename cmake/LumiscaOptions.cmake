# Compiler and linker settings shared by every target.

# Output layout of the build tree (an install tree mirrors it):
#   bin/               programs, test and benchmark executables
#   lib/               shared libraries
#   lib/translators/   raster translator plug-ins
#   lib/plugins/       other plug-ins
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)

# Hidden by default: each library exports only what carries its export macro.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# RUNPATH, not RPATH, relative to the binary so both trees run.
set(CMAKE_SKIP_BUILD_RPATH OFF)
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
add_link_options("LINKER:--enable-new-dtags")

# Numeric results are pinned to the bit: never contract a*b+c into an FMA,
# never relax IEEE rules. No identical-code folding either (tables are
# compared by address), which is the GNU linker's default.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

# CI's plain pass keeps the tree free of warnings: any warning fails it.
# Off by default, so a newer compiler's new warning does not stop a user's
# build; the sanitizer and fuzzing builds leave it off as well (their
# instrumentation brings warnings of its own).
if(LUMISCA_WERROR)
  add_compile_options(-Werror)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

if(LUMISCA_SANITIZE)
  add_compile_options(-fsanitize=${LUMISCA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${LUMISCA_SANITIZE})
  add_compile_definitions(LUMISCA_SANITIZED=1)
  if(LUMISCA_SANITIZE MATCHES "(^|,)leak(,|$)")
    add_compile_definitions(LUMISCA_SANITIZE_LEAK=1)
  endif()
endif()

# A fuzzing build instruments every library for coverage, not only the fuzz
# executables: otherwise libFuzzer is blind inside the readers it drives.
# FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION lets readers skip checks a fuzzer
# cannot pass (digests), so that crafted input reaches the code behind them.
if(LUMISCA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION=1)
endif()

find_package(Threads REQUIRED)
