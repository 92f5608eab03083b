# JUCE's modules, compiled once for the whole build into two static libraries with the plug-in's
# definitions: quarrick_juce_audio (what the engine may use: juce_core, juce_audio_basics,
# juce_audio_formats and juce_dsp) and quarrick_juce (the GUI, plug-in and device modules, on top of
# it). The layers, tests and tools link these instead of JUCE's module targets.
#
# A JUCE module target carries its .cpp files as interface sources, so every target linking it would
# compile the module again. The sources move into our libraries here; the module targets keep their
# include folders, definitions and system libraries. A program that must build its own JUCE (the host
# tests) takes them back with quarrick_compile_juce_modules.

set(quarrickJuceAudioModules juce_core juce_audio_basics juce_audio_formats juce_dsp)
set(quarrickJuceModules juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_devices juce_audio_processors juce_audio_utils)

foreach(module IN LISTS quarrickJuceAudioModules quarrickJuceModules)
    get_target_property(sources ${module} INTERFACE_SOURCES)
    set_target_properties(${module} PROPERTIES QUARRICK_JUCE_SOURCES "${sources}" INTERFACE_SOURCES "")
endforeach()

# The definitions every JUCE and Quarrick file sees (JucePlugin_*, our JUCE_* settings), and those only
# the shared code compiles with (JucePlugin_Build_*, JUCE_SHARED_CODE): the format wrappers set their
# own JucePlugin_Build_* and must not see these. Read from the shared code target once cmake/Plugin.cmake
# has set them up.
get_target_property(quarrickPluginDefinitions QuarrickSpace INTERFACE_COMPILE_DEFINITIONS)
list(FILTER quarrickPluginDefinitions EXCLUDE REGEX "TARGET_GENEX_EVAL")   # JUCE's module list for the wrappers
get_target_property(QUARRICK_SHARED_CODE_DEFINITIONS QuarrickSpace COMPILE_DEFINITIONS)
list(FILTER QUARRICK_SHARED_CODE_DEFINITIONS INCLUDE REGEX "^(JucePlugin_Build_|JUCE_SHARED_CODE)")

add_library(quarrick_juce_config INTERFACE)
target_compile_definitions(quarrick_juce_config INTERFACE ${quarrickPluginDefinitions})
target_link_libraries(quarrick_juce_config INTERFACE juce::juce_recommended_config_flags)

# Compiled like the shared code they end up in: position independent, symbols hidden.
function(quarrick_set_shared_code_properties target)
    set_target_properties(${target} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        INTERFACE_POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    target_compile_definitions(${target} PRIVATE ${QUARRICK_SHARED_CODE_DEFINITIONS})
endfunction()

add_library(quarrick_juce_audio STATIC)
add_library(quarrick_juce STATIC)
foreach(module IN LISTS quarrickJuceAudioModules)
    get_target_property(sources ${module} QUARRICK_JUCE_SOURCES)
    target_sources(quarrick_juce_audio PRIVATE ${sources})
    target_link_libraries(quarrick_juce_audio PUBLIC juce::${module})
endforeach()
foreach(module IN LISTS quarrickJuceModules)
    get_target_property(sources ${module} QUARRICK_JUCE_SOURCES)
    target_sources(quarrick_juce PRIVATE ${sources})
    target_link_libraries(quarrick_juce PUBLIC juce::${module})
endforeach()
target_link_libraries(quarrick_juce_audio PUBLIC quarrick_juce_config)
target_link_libraries(quarrick_juce PUBLIC quarrick_juce_audio)
quarrick_set_shared_code_properties(quarrick_juce_audio)
quarrick_set_shared_code_properties(quarrick_juce)

if(quarrickCodecs)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(QUARRICK_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
    target_link_libraries(quarrick_juce_audio PRIVATE PkgConfig::QUARRICK_CODECS)
endif()
# Debian's JUCE links libpng and libjpeg into each target JUCE sets up (juce_graphics uses them).
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(quarrick_juce PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
if(MINGW)
    quarrick_link_windows_libraries(quarrick_juce_audio)
    quarrick_link_windows_libraries(quarrick_juce)
endif()

# Compiles the given JUCE modules and the modules they depend on into a target of its own.
function(quarrick_compile_juce_modules target)
    set(pending ${ARGN})
    set(done)
    while(pending)
        list(POP_FRONT pending module)
        string(REGEX REPLACE "^juce::" "" module "${module}")
        if(module IN_LIST done OR NOT TARGET ${module})
            continue()
        endif()
        get_target_property(sources ${module} QUARRICK_JUCE_SOURCES)
        if(NOT sources)
            continue()
        endif()
        list(APPEND done ${module})
        target_sources(${target} PRIVATE ${sources})
        # A module's file sets its own options before it includes its headers.
        set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        get_target_property(dependencies ${module} INTERFACE_LINK_LIBRARIES)
        if(dependencies)
            list(APPEND pending ${dependencies})
        endif()
    endwhile()
endfunction()
