# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# The programs are linked statically: the C++ runtime and winpthread go into
# each .exe, so nothing but the system's own DLLs is needed beside them.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Test programs run under Wine (CMAKE_CROSSCOMPILING_EMULATOR).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(GTA3_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GTA3_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GTA3_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GTA3_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GTA3_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(GTA3_WINE wine)
if(GTA3_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GTA3_WINE})
endif()
