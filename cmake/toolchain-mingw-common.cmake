# toolchain-mingw-common.cmake - the part of the mingw-w64 cross builds that both Windows targets share;
# the including toolchain file sets CMAKE_SYSTEM_PROCESSOR and ABZ_MINGW_PREFIX first.
# The POSIX thread model gives std::mutex and std::thread; the default win32 model of GCC 12 does not.
set(CMAKE_C_COMPILER ${ABZ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ABZ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ABZ_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ABZ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no libgcc, libstdc++ or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Libraries found (zlib for the tests) are the static archives, never DLL import libraries.
set(ZLIB_USE_STATIC_LIBS ON)
# Release builds are built for size: -Os, every function and datum in a section of its own, and the
# linker drops the sections nothing refers to (--gc-sections). The loops that decide how fast a
# payload unpacks (Deflate decoding, CRC-32) keep -O2 through ABZ_HOT_CODE_FLAGS (src/inflate,
# src/platform); bench/README.md has the sizes and speeds that chose this. (-O2 rather than -O3
# there: GCC 12's -O3 raises false -Wrestrict errors inside std::string code under mingw.)
set(CMAKE_C_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections" CACHE STRING "Flags of release builds")
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG -ffunction-sections -fdata-sections" CACHE STRING "Flags of release builds")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-Wl,--gc-sections" CACHE STRING "Linker flags of release builds")
set(ABZ_HOT_CODE_FLAGS "-O2" CACHE STRING "Flags of the unpacking loops in release builds (after the release flags)")
