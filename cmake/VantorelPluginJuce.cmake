# JUCE's modules compiled once for every product's plug-ins: each plug-in target links this library
# instead of compiling the modules again, and compiles only its own code and the VST3 and LV2
# wrappers. Every setting that changes how the modules compile is made here, once, and passed on
# to the plug-ins, so that the wrappers see the same configuration.

add_library(vantorel_plugin_juce STATIC)

target_link_libraries(vantorel_plugin_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(vantorel_plugin_juce
    PRIVATE
        JUCE_STANDALONE_APPLICATION=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0)

# Plug-ins are shared objects loaded beside other plug-ins: nothing of JUCE may be exported, or
# two of our plug-ins in one host would bind to each other's copy.
set_target_properties(vantorel_plugin_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Re-export the modules' headers and settings (the JUCE_MODULE_AVAILABLE_ flags included, which
# the plug-in wrappers read) without compiling the module sources again.
target_include_directories(vantorel_plugin_juce INTERFACE
    $<TARGET_PROPERTY:vantorel_plugin_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(vantorel_plugin_juce INTERFACE
    $<FILTER:$<TARGET_PROPERTY:vantorel_plugin_juce,COMPILE_DEFINITIONS>,EXCLUDE,^JUCE_STANDALONE_APPLICATION=>)

# Debian's JUCE links the system libraries (curl, image codecs, fonts, X11) through these.
target_link_libraries(vantorel_plugin_juce PUBLIC
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

# The code every product shares (processor frames, services, editor kit), compiled once for all
# plug-ins on the shared modules. Made by the first product that asks for it.
function(vantorel_plugin_shared_library)
    if(TARGET vantorel_plugin_shared)
        return()
    endif()
    set(sources ${VANTOREL_SHARED_SOURCES} ${VANTOREL_OVERSAMPLED_FRAME_SOURCES})
    add_library(vantorel_plugin_shared STATIC ${sources} ${VANTOREL_SITE_ROOT_SOURCE})
    target_link_libraries(vantorel_plugin_shared PUBLIC vantorel_plugin_juce PRIVATE vantorel_warnings)
    target_include_directories(vantorel_plugin_shared PUBLIC ${PROJECT_SOURCE_DIR})
    vantorel_compile_in_batches(vantorel_plugin_shared)
endfunction()

# The LV2 entry points every LV2 plug-in exports: JUCE's, behind a thin layer that keeps
# exceptions from reaching the host (shared/wrapper). Compiled once for all plug-ins.
add_library(vantorel_lv2_entry OBJECT
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Lv2PluginEntry.cpp
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Lv2UiEntry.cpp)
target_link_libraries(vantorel_lv2_entry PRIVATE vantorel_plugin_juce vantorel_warnings)
set_target_properties(vantorel_lv2_entry PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)

# The VST3 entry point every VST3 plug-in exports: JUCE's factory behind a thin layer that hands
# JUCE's component no block longer than the host announced (shared/wrapper). Compiled once for
# all plug-ins, on the VST3 SDK headers that JUCE carries.
get_target_property(juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(VANTOREL_VST3_SDK_DIR "${juce_modules}/juce_audio_processors/format_types/VST3_SDK")
set(VANTOREL_VST3_ENTRY_SOURCES
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Vst3BlockSplitter.cpp
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Vst3ComponentProxy.cpp
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Vst3FactoryProxy.cpp
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Vst3PieceEventList.cpp
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Vst3PieceParameterChanges.cpp
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Vst3PieceTransport.cpp)
add_library(vantorel_vst3_entry OBJECT
    ${VANTOREL_VST3_ENTRY_SOURCES}
    ${PROJECT_SOURCE_DIR}/shared/wrapper/Vst3PluginEntry.cpp)
target_include_directories(vantorel_vst3_entry SYSTEM PRIVATE ${VANTOREL_VST3_SDK_DIR})
target_link_libraries(vantorel_vst3_entry PRIVATE vantorel_warnings)
set_target_properties(vantorel_vst3_entry PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    CXX_VISIBILITY_PRESET hidden)

# Adds a product's VST3 and LV2 plug-in on the shared modules and shared code.
#   vantorel_add_plugin(TARGET name CODE code LV2_PATH path NAME display-name SOURCES ...)
function(vantorel_add_plugin)
    cmake_parse_arguments(PLUGIN "" "TARGET;CODE;LV2_PATH;NAME" "SOURCES" ${ARGN})
    set(lv2_uri "${VANTOREL_SITE_ROOT}/plugins/${PLUGIN_LV2_PATH}")

    juce_add_plugin(${PLUGIN_TARGET}
        PRODUCT_NAME "${PLUGIN_TARGET}"
        PLUGIN_NAME "${PLUGIN_NAME}"
        COMPANY_NAME "Vantorel"
        COMPANY_WEBSITE "${VANTOREL_SITE_ROOT}"
        PLUGIN_MANUFACTURER_CODE Vnrl
        PLUGIN_CODE ${PLUGIN_CODE}
        VERSION 1.0.8
        FORMATS VST3 LV2
        VST3_CATEGORIES Fx
        LV2URI "${lv2_uri}"
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        NEEDS_CURL TRUE
        NEEDS_WEB_BROWSER FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${PLUGIN_TARGET} PRIVATE ${PLUGIN_SOURCES})

    # Without this define Debian's LV2 wrapper falls back to the product name as the URI.
    target_compile_definitions(${PLUGIN_TARGET} PUBLIC "JucePlugin_LV2URI=\"${lv2_uri}\"")

    vantorel_plugin_shared_library()
    target_link_libraries(${PLUGIN_TARGET} PRIVATE vantorel_plugin_shared)

    # Our sources with our warnings and in batches. The target also compiles one source of JUCE's
    # plug-in client, whose warnings are not ours: it compiles quietly, apart from the batches.
    target_link_libraries(${PLUGIN_TARGET} PRIVATE vantorel_warnings)
    vantorel_compile_in_batches(${PLUGIN_TARGET})
    get_target_property(juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set_source_files_properties(
        "${juce_modules}/juce_audio_plugin_client/juce_audio_plugin_client_utils.cpp"
        TARGET_DIRECTORY ${PLUGIN_TARGET} PROPERTIES COMPILE_OPTIONS -w SKIP_UNITY_BUILD_INCLUSION ON)

    # JUCE's LV2 wrapper is compiled with its two entry points renamed (the names that
    # shared/wrapper/Lv2EntryGuard.h declares); the library exports the guarded ones instead.
    get_target_property(juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set_property(SOURCE ${juce_modules}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp
        TARGET_DIRECTORY ${PLUGIN_TARGET}_LV2
        APPEND PROPERTY COMPILE_DEFINITIONS
            lv2_descriptor=juceLv2Descriptor
            lv2ui_descriptor=juceLv2UiDescriptor)
    target_link_libraries(${PLUGIN_TARGET}_LV2 PRIVATE vantorel_lv2_entry)

    # Likewise JUCE's VST3 entry point (the name shared/wrapper/Vst3JuceEntry.h declares).
    set_property(SOURCE ${juce_modules}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp
        TARGET_DIRECTORY ${PLUGIN_TARGET}_VST3
        APPEND PROPERTY COMPILE_DEFINITIONS GetPluginFactory=juceVst3GetPluginFactory)
    target_link_libraries(${PLUGIN_TARGET}_VST3 PRIVATE vantorel_vst3_entry)

    # JUCE's LV2 description gives choice scale points normalised values; put them in the
    # parameters' own ranges so that LV2 hosts show and select the right choice.
    add_custom_command(TARGET ${PLUGIN_TARGET}_LV2 POST_BUILD
        COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/lv2/fix_scale_points.py
            "$<TARGET_FILE_DIR:${PLUGIN_TARGET}_LV2>/dsp.ttl"
        VERBATIM)
endfunction()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
