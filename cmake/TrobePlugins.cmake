# The two plug-ins: each target holds only its entry file; everything else comes from
# the static libraries. Both build the same formats since the shared JUCE code depends on it.
function (trobe_add_plugin target)
    cmake_parse_arguments (ARG "" "NAME;CODE;ENTRY" "LIBS" ${ARGN})
    juce_add_plugin (${target}
        PRODUCT_NAME "${ARG_NAME}"
        COMPANY_NAME "Kavro"
        COMPANY_WEBSITE "https://kavro.audio"
        PLUGIN_MANUFACTURER_CODE Kavr
        PLUGIN_CODE ${ARG_CODE}
        FORMATS VST3
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        VST3_CATEGORIES Fx
        COPY_PLUGIN_AFTER_BUILD FALSE)
    target_sources (${target} PRIVATE ${ARG_ENTRY})
    target_link_libraries (${target} PRIVATE ${ARG_LIBS})
endfunction()

trobe_add_plugin (Tavine
    NAME "Tavine" CODE Tavn
    ENTRY "${CMAKE_SOURCE_DIR}/vocal/tavine_plugin.cpp"
    LIBS vocal_ui vocal ui foundation platform)

trobe_add_plugin (KavroKey
    NAME "Kavro Key" CODE Kkey
    ENTRY "${CMAKE_SOURCE_DIR}/key/kavro_key_plugin.cpp"
    LIBS key vocal ui foundation platform)

set (TAVINE_VST3 "$<GENEX_EVAL:$<TARGET_PROPERTY:Tavine_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
set (KAVRO_KEY_VST3 "$<GENEX_EVAL:$<TARGET_PROPERTY:KavroKey_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")
