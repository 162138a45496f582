# Cross build for Windows (x86_64) with Debian's mingw-w64 (POSIX thread model, static runtime).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ABZ_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)

# Programs built here run under wine64 (x86_64 only; these machines cannot run 32-bit code).
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# Tests are listed when ctest runs (under wine), not by running each program at build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
