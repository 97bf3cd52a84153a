# JUCE compiled once into a static library that every test, tool and benchmark links,
# so that each of them does not compile JUCE again. Only the modules they use: no audio devices
# and none of juce_audio_utils' players.

add_library(vantorel_test_juce STATIC)

target_link_libraries(vantorel_test_juce
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_extra)

# Plug-in hosting (VST3 and LV2) is needed by the test host and the integration tests; the
# sanitizer builds run only the unit tests and leave it out.
if(VANTOREL_SANITIZER STREQUAL "")
    set(vantorel_hosting 1)
else()
    set(vantorel_hosting 0)
endif()

target_compile_definitions(vantorel_test_juce
    PRIVATE
        JUCE_PLUGINHOST_VST3=${vantorel_hosting}
        JUCE_PLUGINHOST_LV2=${vantorel_hosting}
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_USE_LAME_AUDIO_FORMAT=0
        JUCE_USE_WINDOWS_MEDIA_FORMAT=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_STANDALONE_APPLICATION=1)

# A sanitizer report names JUCE's functions from the symbol table; JUCE's own line tables would
# only make every sanitizer build compile and link it more slowly.
if(VANTOREL_SANITIZER_FLAGS)
    target_compile_options(vantorel_test_juce PRIVATE -g0)
endif()

# Re-export what the modules need, so that users of this library see the same headers and
# settings without compiling the module sources again.
target_include_directories(vantorel_test_juce INTERFACE
    $<TARGET_PROPERTY:vantorel_test_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(vantorel_test_juce INTERFACE
    $<TARGET_PROPERTY:vantorel_test_juce,COMPILE_DEFINITIONS>)

# Debian's JUCE uses the system image codecs; juce_add_plugin links them for plug-ins, and this
# library must do the same for its users.
target_link_libraries(vantorel_test_juce PUBLIC
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
