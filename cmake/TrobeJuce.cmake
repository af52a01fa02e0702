# The JUCE modules, compiled once for both plug-ins, the tools and the tests.
include (${CMAKE_CURRENT_LIST_DIR}/TrobeJuceMends.cmake)

add_library (trobe_juce STATIC)

# Dropped vocal files may be FLAC or Ogg Vorbis: Debian's JUCE reads them through the system
# libraries. Only the format module's own unit is built with them, where registerBasicFormats
# adds them; our code reaches them through AudioFormatManager and never names their classes, so
# the rest keeps the options off and is not rebuilt for them.
find_package (PkgConfig REQUIRED)
pkg_check_modules (TROBE_CODECS REQUIRED IMPORTED_TARGET flac vorbisenc vorbisfile vorbis ogg)
# -U lifts the options' "off" for that unit (JUCE's own default is on); the codec sources come
# from the system.
set_source_files_properties ("${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
    TARGET_DIRECTORY trobe_juce
    PROPERTIES
        COMPILE_DEFINITIONS "JUCE_INCLUDE_FLAC_CODE=0;JUCE_INCLUDE_OGGVORBIS_CODE=0"
        COMPILE_OPTIONS "-UJUCE_USE_FLAC;-UJUCE_USE_OGGVORBIS")

target_link_libraries (trobe_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_gui_extra
        PkgConfig::TROBE_CODECS
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

target_compile_definitions (trobe_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1)

target_compile_definitions (trobe_juce INTERFACE
    $<TARGET_PROPERTY:trobe_juce,COMPILE_DEFINITIONS>)
target_include_directories (trobe_juce INTERFACE
    $<TARGET_PROPERTY:trobe_juce,INCLUDE_DIRECTORIES>)

set_target_properties (trobe_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
