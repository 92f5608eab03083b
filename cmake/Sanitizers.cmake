# QUARRICK_SANITIZE: empty, "address" (ASan + UBSan) or "thread" (TSan). Applied to everything,
# JUCE included, so that the instrumented code is the code that ships.
set(QUARRICK_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")

if(QUARRICK_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)

    # Framework code with UB that UBSan would stop on, though harmless: JUCE 7.0.5's FLAC reader
    # shifts negative samples left (defined since C++20, and what every compiler does).
    function(quarrick_relax_framework_ubsan)
        set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
            TARGET_DIRECTORY quarrick_juce_audio PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift-base)
    endfunction()
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quarrick_relax_framework_ubsan)
elseif(QUARRICK_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT QUARRICK_SANITIZE STREQUAL "")
    message(FATAL_ERROR "QUARRICK_SANITIZE must be empty, address or thread")
endif()

# JUCE's recommended config flags add -O3 to every Release compile, after CMAKE_CXX_FLAGS_RELEASE.
# A sanitizer build sets its own level there (scripts/sanitizers.sh), so it must not be overridden.
# Call after find_package(JUCE).
function(quarrick_keep_sanitizer_optimisation)
    if(NOT QUARRICK_SANITIZE STREQUAL "")
        set_property(TARGET juce_recommended_config_flags PROPERTY INTERFACE_COMPILE_OPTIONS "")
    endif()
endfunction()

# QUARRICK_BUILD_FUZZERS: libFuzzer targets (clang). Everything is built with coverage feedback so
# the fuzzers see into JUCE and our code; combine with QUARRICK_SANITIZE=address.
option(QUARRICK_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)

if(QUARRICK_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "QUARRICK_BUILD_FUZZERS needs clang: configure with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
