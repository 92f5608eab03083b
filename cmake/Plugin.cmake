# JUCE's shared code target, QuarrickSpace: JUCE builds the VST3, LV2 and Standalone wrappers from
# it. It compiles only JUCE's plug-in utilities and links our layers (src/) and JUCE's modules
# (cmake/JuceLibraries.cmake); tests and tools link the layers they use directly.

set(QUARRICK_VENDOR_URL "https://quarrick.audio" CACHE STRING "Vendor web address shown to hosts")
set(QUARRICK_LV2_URI "https://quarrick.audio/plugins/space" CACHE STRING "LV2 plug-in URI")
set(QUARRICK_BUILD_TAG "dev" CACHE STRING "Build tag shown in the version badge")
set(QUARRICK_HOMEPAGE "https://quarrick.audio/plugins/space" CACHE STRING "Project home page in the LV2 description")
# Built on JUCE under its GPL v3 terms, so the plug-in is GPL v3 too.
set(QUARRICK_LICENSE_URI "http://opensource.org/licenses/gpl-3.0" CACHE STRING "Licence URI in the LV2 description")

# On Windows only the VST3: JUCE's LV2 step would have to load the Windows DLL on this machine.
if(WIN32)
    set(quarrickFormats VST3)
    set(quarrickCodecs 0)
    set(quarrickJack 0)
else()
    set(quarrickFormats VST3 LV2 Standalone)
    set(quarrickCodecs 1)
    set(quarrickJack 1)    # the Standalone offers JACK beside ALSA; libjack is loaded at run time
endif()

juce_add_plugin(QuarrickSpace
    PRODUCT_NAME "Quarrick Space"
    COMPANY_NAME "Quarrick"
    COMPANY_WEBSITE "${QUARRICK_VENDOR_URL}"
    COMPANY_EMAIL ""
    # LV2's doap:description.
    DESCRIPTION "A stereo space effect: low cut, oversampled drive, a tempo-synced tape delay, pre-delay and an eight-line reverb, mixed over the dry signal with ducking."
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Qrck
    PLUGIN_CODE QkSp
    FORMATS ${quarrickFormats}
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    LV2URI "${QUARRICK_LV2_URI}"
    LV2_SHARED_LIBRARY_NAME "Quarrick Space")
quarrick_use_patched_juce(QuarrickSpace)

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
        JUCE_USE_FLAC=${quarrickCodecs}
        JUCE_USE_OGGVORBIS=${quarrickCodecs}
        JUCE_JACK=${quarrickJack}
        JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1
        "JucePlugin_LV2URI=\"${QUARRICK_LV2_URI}\""
        # Read by our patch of JUCE's LV2 wrapper (cmake/juce-patches). LV2 makes a reverb a kind of
        # delay; naming both, hosts (through lilv) file it under Delay instead of Reverb.
        "JucePlugin_LV2PluginClasses=\"lv2:ReverbPlugin\""
        "JucePlugin_LV2License=\"${QUARRICK_LICENSE_URI}\""
        "JucePlugin_LV2Homepage=\"${QUARRICK_HOMEPAGE}\""
        "kVstVersionString=\"VST 3.8.0\""
        "QUARRICK_BUILD_TAG=\"${QUARRICK_BUILD_TAG}\"")

target_link_libraries(QuarrickSpace
    PRIVATE
        quarrick_editor
        quarrick_ui
        quarrick_processor
        quarrick_dsp
        quarrick_juce
    PUBLIC
        juce::juce_recommended_config_flags
)

if(MINGW)
    quarrick_add_version_resource(QuarrickSpace_VST3 "Quarrick" "Quarrick Space")
endif()
