# The VST3 and LV2 wrappers process without the processor's callback lock, which is right only
# while nothing of ours suspends processing or takes that lock.
# Usage: cmake -DSOURCE_DIR=<repository> -P CheckNoCallbackLock.cmake
cmake_minimum_required(VERSION 3.22)
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
set(failures "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" hits REGEX "suspendProcessing|getCallbackLock|ScopedSuspend")
    foreach(hit IN LISTS hits)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        string(APPEND failures "  ${name}: ${hit}\n")
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "The wrappers process without the callback lock, but this code uses it:\n${failures}")
endif()
