# The one shared code target, QuarrickSpace, holds the processor, the engine and the editor.
# JUCE builds the VST3, LV2 and Standalone wrappers from it; tests and tools link it too.

set(QUARRICK_VENDOR_URL "https://quarrick.audio" CACHE STRING "Vendor web address shown to hosts")
set(QUARRICK_LV2_URI "https://quarrick.audio/plugins/space" CACHE STRING "LV2 plug-in URI")
set(QUARRICK_BUILD_TAG "dev" CACHE STRING "Build tag shown in the version badge")

juce_add_plugin(QuarrickSpace
    PRODUCT_NAME "Quarrick Space"
    COMPANY_NAME "Quarrick"
    COMPANY_WEBSITE "${QUARRICK_VENDOR_URL}"
    COMPANY_EMAIL ""
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Qrck
    PLUGIN_CODE QkSp
    FORMATS VST3 LV2 Standalone
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    LV2URI "${QUARRICK_LV2_URI}"
    LV2_SHARED_LIBRARY_NAME "Quarrick Space")

# Debian's JUCE derives the LV2 URI from the product name unless this definition is given.
target_compile_definitions(QuarrickSpace
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        "JucePlugin_LV2URI=\"${QUARRICK_LV2_URI}\""
        "kVstVersionString=\"VST 3.8.0\""
        "QUARRICK_BUILD_TAG=\"${QUARRICK_BUILD_TAG}\"")

find_package(PkgConfig REQUIRED)
pkg_check_modules(QUARRICK_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)

target_link_libraries(QuarrickSpace
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_formats
        juce::juce_dsp
        PkgConfig::QUARRICK_CODECS
    PUBLIC
        juce::juce_recommended_config_flags
)

quarrick_set_warnings(QuarrickSpace)

# Tests and tools compile against the same module headers and settings as the shared code.
function(quarrick_link_shared_code target)
    target_link_libraries(${target} PRIVATE QuarrickSpace)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:QuarrickSpace,INCLUDE_DIRECTORIES>)
endfunction()
