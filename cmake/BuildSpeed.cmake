# Compile cache, linker and the optimisation of test code.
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

# Options that apply to test, fuzz-replay and benchmark code only. Under the
# sanitizers that code is compiled unoptimised: the checks catch the same
# faults in it, and it compiles in about half the time. The libraries under
# test are built with -Og there (CMakeLists.txt): a third faster to compile
# than -O1 while the tests still run at a usable speed.
set(BW_TEST_CODE_OPTIONS)
if(BW_SANITIZE)
  set(BW_TEST_CODE_OPTIONS -O0)
endif()

# The sanitized build keeps line tables only (-g1): a sanitizer's report still
# names function, file and line of every frame, while the compiler no longer
# writes the full description of every type and local of every template
# instance, which made the libraries a quarter to a third slower to compile.
if(BW_SANITIZE)
  add_compile_options(-g1)
endif()
