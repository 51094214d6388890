# Cross-build for 32-bit Windows with Debian's mingw-w64 (posix threads):
#   cmake -S . -B build/win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# ctest and gtest_discover_tests run the .exe files under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TAVU_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVU_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${TAVU_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${TAVU_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Through cmake/wine-run: Wine's own diagnostics stay out of the tests'
# output (and out of the test lists gtest_discover_tests reads), and a run
# in which Wine itself crashes is made again.
find_program(TAVU_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
