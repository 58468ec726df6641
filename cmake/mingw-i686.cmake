# Cross-building for 32-bit Windows with Debian's mingw-w64 (packages g++-mingw-w64-i686-win32,
# binutils-mingw-w64-i686). Use with
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The compiler is the win32 thread model's: its libstdc++ has no std::thread or std::mutex,
# and the program needs none (the backend uses Win32's own primitives).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(AMBRIX_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${AMBRIX_MINGW_PREFIX}-gcc-win32 ${AMBRIX_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${AMBRIX_MINGW_PREFIX}-g++-win32 ${AMBRIX_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${AMBRIX_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${AMBRIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ run-times linked in, so that an executable needs no DLL beyond Windows' own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Cross-built programs (the tests) run under Wine, through tests/support/WineSession.py: it gives
# Wine a private prefix, display and sound server, in the session the fixture win32_wine of
# tests/win32 starts in <build>/wine-session (a test that does not require that fixture gets a
# session of its own, which costs a Wine boot). Never the user's own ~/.wine.
find_program(AMBRIX_WINE NAMES wine)
find_program(AMBRIX_PYTHON3 NAMES python3)
if(AMBRIX_WINE AND AMBRIX_PYTHON3)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${AMBRIX_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/../tests/support/WineSession.py
      run ${CMAKE_BINARY_DIR}/wine-session --)
endif()
