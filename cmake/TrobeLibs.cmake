# One static library per top folder, from every .cpp below it. Plug-in entry files
# (*_plugin.cpp) belong to the plug-in targets, not to the libraries.
#   trobe_add_library (name folder deps... [EXCLUDE subfolder...])
function (trobe_add_library name folder)
    cmake_parse_arguments (ARG "" "" "EXCLUDE" ${ARGN})
    file (GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${folder}/*.cpp"
        "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    list (FILTER sources EXCLUDE REGEX "_plugin\\.cpp$")
    foreach (sub IN LISTS ARG_EXCLUDE)
        list (FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${folder}/${sub}/")
    endforeach()
    if (NOT sources)
        set (sources "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
    endif()
    add_library (${name} STATIC ${sources})
    target_include_directories (${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries (${name} PUBLIC ${ARG_UNPARSED_ARGUMENTS} trobe_juce)
    target_compile_options (${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    set_target_properties (${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# Nearly every unit includes JUCE through our headers: parsing it once per target instead of once
# per unit is most of a clean build. ccache needs -fpch-preprocess to cache units that use it.
function (trobe_use_pch target)
    target_precompile_headers (${target} PRIVATE
        <juce_audio_processors/juce_audio_processors.h>
        <juce_audio_formats/juce_audio_formats.h>
        <juce_dsp/juce_dsp.h>
        ${ARGN})
    trobe_pch_flags (${target})
endfunction()

# Targets whose flags match take the header another one compiled: each copy is about 350 MB of
# build tree and a minute of a clean build. GCC refuses a header built with other flags (-fPIC
# against -fPIE, say) and parses the text instead; -Winvalid-pch says when that happens.
function (trobe_reuse_pch target owner)
    target_precompile_headers (${target} REUSE_FROM ${owner})
    trobe_pch_flags (${target})
endfunction()

function (trobe_pch_flags target)
    if (CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options (${target} PRIVATE -fpch-preprocess -Winvalid-pch)
    endif()
endfunction()
