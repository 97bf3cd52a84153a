# One product's plug-in in both formats (VST3 and LV2), with the identity every product shares:
# the vendor, the category, the version, the LV2 URI under the site root and the manufacturer
# code. PRODUCT_NAME has no spaces (a space breaks the LV2 manifest); PLUGIN_NAME is what hosts show.
#
#   vantorel_add_product(VantorelCompressor
#       DISPLAY_NAME "Vantorel Compressor" SLUG compressor CODE Vxc1
#       SOURCES ... LIBRARIES ...)
function(vantorel_add_product target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISPLAY_NAME;SLUG;CODE" "SOURCES;LIBRARIES")

    juce_add_plugin(${target}
        PRODUCT_NAME "${target}"
        PLUGIN_NAME "${arg_DISPLAY_NAME}"
        COMPANY_NAME "Vantorel"
        COMPANY_WEBSITE "${VANTOREL_SITE_ROOT}"
        PLUGIN_MANUFACTURER_CODE Vnrl
        PLUGIN_CODE ${arg_CODE}
        VERSION 1.0.8
        FORMATS VST3 LV2
        VST3_CATEGORIES Fx
        LV2URI "${VANTOREL_SITE_ROOT}/plugins/${arg_SLUG}"
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        NEEDS_CURL TRUE
        NEEDS_WEB_BROWSER FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${target} PRIVATE ${arg_SOURCES} ${VANTOREL_SITE_ROOT_SOURCE})

    target_compile_definitions(${target} PUBLIC
        "JucePlugin_LV2URI=\"${VANTOREL_SITE_ROOT}/plugins/${arg_SLUG}\""
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0)

    target_link_libraries(${target}
        PRIVATE
            ${arg_LIBRARIES}
            juce::juce_audio_utils
            juce::juce_dsp
            juce::juce_gui_extra
        PUBLIC
            juce::juce_recommended_config_flags)

    vantorel_warn_sources(${target} ${arg_SOURCES})

    # JUCE's LV2 description gives choice scale points normalised values; put them in the
    # parameters' own ranges so that LV2 hosts show and select the right choice.
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(TARGET ${target}_LV2 POST_BUILD
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/fix_lv2_scale_points.py
            "$<TARGET_FILE_DIR:${target}_LV2>/dsp.ttl"
        VERBATIM)
endfunction()
