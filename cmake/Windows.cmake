# Windows builds with mingw-w64: a module that needs only system DLLs, and the image libraries that
# Debian's JUCE leaves out (static builds in QUARRICK_WINDOWS_DEPS, see scripts/windows.sh).
if(NOT MINGW)
    return()
endif()

# Flags given on the command line would replace the toolchain's, so the static runtime is set here.
add_link_options(-static -static-libgcc -static-libstdc++)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)

function(quarrick_link_windows_libraries target)
    target_link_libraries(${target} PRIVATE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
endfunction()

# JUCE 7.0.5 writes a version resource only for apps, and one without a product version; the
# module gets its own so that Explorer and hosts show who made it and which version it is.
function(quarrick_add_version_resource target company product)
    set(quarrickCompany "${company}")
    set(quarrickProduct "${product}")
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionInfo.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc" @ONLY)
    target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
endfunction()
