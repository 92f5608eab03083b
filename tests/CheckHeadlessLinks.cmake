# Fails when a program without a window links our editor or ui layer. Reads each program's link line
# from the build's own files: build.ninja (Ninja) or the target's link.txt (Makefiles).
# Usage: cmake -DBINARY_DIR=<build folder> -DTARGETS=<name,name,...> -P CheckHeadlessLinks.cmake
cmake_minimum_required(VERSION 3.22)

string(REPLACE "," ";" targets "${TARGETS}")
set(ninjaFile "${BINARY_DIR}/build.ninja")
if(EXISTS "${ninjaFile}")
    file(READ "${ninjaFile}" ninja)
endif()

set(failures "")
foreach(target IN LISTS targets)
    set(linkLine "")
    if(DEFINED ninja)
        # The link statement "build <path>/<target>: CXX_EXECUTABLE_LINKER__<target>_<config> ..." and
        # its indented variables, LINK_LIBRARIES among them.
        string(REGEX MATCH "CXX_EXECUTABLE_LINKER__${target}_[^\n]*\n(  [^\n]*\n)*" statement "${ninja}")
        string(REGEX MATCH "\n  LINK_LIBRARIES = [^\n]*" linkLine "${statement}")
    else()
        file(GLOB_RECURSE linkFiles "${BINARY_DIR}/*/CMakeFiles/${target}.dir/link.txt")
        if(linkFiles)
            list(GET linkFiles 0 linkFile)
            file(READ "${linkFile}" linkLine)
        endif()
    endif()

    if(linkLine STREQUAL "")
        list(APPEND failures "${target}: no link line found in ${BINARY_DIR}")
        continue()
    endif()
    foreach(layer editor ui)
        if(linkLine MATCHES "libquarrick_${layer}\\.a")
            list(APPEND failures "${target} links libquarrick_${layer}.a")
        endif()
    endforeach()
endforeach()

if(failures)
    string(REPLACE ";" "\n    " failures "${failures}")
    message(FATAL_ERROR "headless programs link a window layer:\n    ${failures}")
endif()
list(LENGTH targets count)
message(STATUS "${count} headless programs link no editor or ui layer")
