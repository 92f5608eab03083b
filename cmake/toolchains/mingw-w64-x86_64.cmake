# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads, needed for std::thread).
# QUARRICK_WINDOWS_DEPS: a prefix holding static mingw builds of libpng and libjpeg (scripts/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${QUARRICK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUARRICK_WINDOWS_DEPS)

# A cross build does not search the multiarch folder where Debian keeps JUCE's CMake package.
file(GLOB juceConfigDirs /usr/lib/*/cmake/JUCE-* /usr/lib/cmake/JUCE-*)
list(GET juceConfigDirs 0 JUCE_DIR)
set(JUCE_DIR "${JUCE_DIR}" CACHE PATH "JUCE's CMake package folder")
