# Every library here comes from a Debian package installed by scripts/setup.sh.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(plist REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(expat REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(libsecret REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(gio REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(bw_asio INTERFACE)
target_include_directories(bw_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(bw_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
                           ASIO_HAS_STD_ALIGNED_ALLOC=1 ASIO_DISABLE_AWAITABLE_FRAME_RECYCLING)
# Asio decides whether to allocate with std::aligned_alloc by looking for a
# macro of the standard library, so a file that includes Asio before any
# standard header took operator new and one that includes it after took
# aligned_alloc: two versions of the same inline allocation functions in one
# program. It is settled here for every file. Coroutine frames are not
# recycled through Asio's per-thread cache but allocated and freed one by one:
# the sanitizers then see every frame (a use after its end is reported), and
# GCC 12 no longer mistakes the cache's pair of calls for mismatched new and
# delete.

# Asio looks for <experimental/coroutine> under clang, which libstdc++ lacks;
# clang 14 with libstdc++'s <coroutine> works, so say so (fuzz builds use clang).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_definitions(bw_asio INTERFACE ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
endif()

if(BW_TESTS AND NOT BW_FUZZ)
  find_package(GTest REQUIRED)
endif()
if(BW_BENCH AND NOT BW_FUZZ)
  find_package(benchmark REQUIRED)
endif()
