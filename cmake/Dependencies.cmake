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

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(bw_asio INTERFACE)
target_include_directories(bw_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(bw_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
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
