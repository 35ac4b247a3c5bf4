# Compile cache, linker, and the optimisation and debug information of the
# sanitized build.
#
# ccache keeps its cache outside the build tree (its own default,
# ${XDG_CACHE_HOME:-$HOME/.cache}/ccache, unless CCACHE_DIR says otherwise), so
# a fresh clone on the same machine reuses what earlier builds compiled;
# scripts/test.sh sets CCACHE_BASEDIR to the clone so that its path does not
# matter.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# lld links the sanitizer-instrumented programs several times faster than the
# default linker; used when installed (scripts/setup.sh installs it).
find_program(BW_LLD ld.lld)
if(BW_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# The sanitized build is unoptimised, libraries and tests alike: the checks
# catch the same faults, clang compiles the libraries in half the time it takes
# at -Og, and the suite runs as fast (its time goes to starting processes and
# to waiting, not to our code).
if(BW_SANITIZE)
  add_compile_options(-O0)
endif()

# The sanitized build keeps line tables only (-g1): a sanitizer's report still
# names function, file and line of every frame, while the compiler no longer
# writes the full description of every type and local of every template
# instance, which made the libraries a quarter to a third slower to compile.
if(BW_SANITIZE)
  add_compile_options(-g1)
endif()
