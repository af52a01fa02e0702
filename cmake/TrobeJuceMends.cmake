# Debian's JUCE with two mends of our own (cmake/juce_patches/*.patch). The modules a patch
# touches are copied into the build tree and patched there, and the copy's units replace
# Debian's in the module targets. Today's mends change no header, so every other unit compiles
# against Debian's headers as before (and keeps its compiler-cache hits); a mend that changes a
# header puts the copy first on every target's include path, so that all units see one class
# layout. Debian's package stays the source: the copy is made again when a patch or a patched
# Debian file changes, and configuring fails when a patch does not apply.
option (TROBE_JUCE_MENDS "Compile JUCE with the mends in cmake/juce_patches (off only to show the faults they mend)" ON)

if (NOT TROBE_JUCE_MENDS)
    message (WARNING "JUCE is compiled without its mends: only for showing the faults they mend")
    return()
endif()

find_package (Git REQUIRED)

set (TROBE_JUCE_MENDED_DIR "${CMAKE_BINARY_DIR}/juce_mended")
file (GLOB mend_patches CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/cmake/juce_patches/*.patch")
list (SORT mend_patches)
set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${mend_patches})

# What the copy is made from: each patch and each Debian file it patches.
set (mend_modules)
set (mend_touches_headers OFF)
set (mend_stamp_text "${JUCE_MODULES_DIR}\n")
foreach (patch IN LISTS mend_patches)
    file (SHA256 "${patch}" hash)
    string (APPEND mend_stamp_text "${patch} ${hash}\n")
    file (STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")
    if (NOT targets)
        message (FATAL_ERROR "JUCE mend ${patch} names no file")
    endif()
    foreach (line IN LISTS targets)
        string (REGEX REPLACE "^\\+\\+\\+ b/([^\r\t]+).*$" "\\1" file "${line}")
        string (REGEX REPLACE "/.*$" "" module "${file}")
        if (NOT EXISTS "${JUCE_MODULES_DIR}/${file}")
            message (FATAL_ERROR "JUCE mend ${patch} patches ${file}, which is not in ${JUCE_MODULES_DIR}")
        endif()
        file (SHA256 "${JUCE_MODULES_DIR}/${file}" hash)
        string (APPEND mend_stamp_text "${file} ${hash}\n")
        list (APPEND mend_modules ${module})
        if (NOT file MATCHES "\\.(c|cc|cpp|cxx|mm)$")
            set (mend_touches_headers ON)
        endif()
    endforeach()
endforeach()
list (REMOVE_DUPLICATES mend_modules)

set (mend_stamp "${TROBE_JUCE_MENDED_DIR}/applied.txt")
set (mend_applied "")
if (EXISTS "${mend_stamp}")
    file (READ "${mend_stamp}" mend_applied)
endif()

if (NOT mend_applied STREQUAL mend_stamp_text)
    file (REMOVE_RECURSE "${TROBE_JUCE_MENDED_DIR}")
    file (MAKE_DIRECTORY "${TROBE_JUCE_MENDED_DIR}")
    foreach (module IN LISTS mend_modules)
        file (COPY "${JUCE_MODULES_DIR}/${module}" DESTINATION "${TROBE_JUCE_MENDED_DIR}")
    endforeach()
    foreach (patch IN LISTS mend_patches)
        # The ceiling keeps git from taking the copy for part of this repository, where it
        # would read the patch's paths from the repository's top.
        execute_process (
            COMMAND ${CMAKE_COMMAND} -E env "GIT_CEILING_DIRECTORIES=${CMAKE_BINARY_DIR}"
                "${GIT_EXECUTABLE}" apply --verbose "${patch}"
            WORKING_DIRECTORY "${TROBE_JUCE_MENDED_DIR}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if (NOT result EQUAL 0)
            file (REMOVE_RECURSE "${TROBE_JUCE_MENDED_DIR}")
            message (FATAL_ERROR "JUCE mend ${patch} does not apply to ${JUCE_MODULES_DIR}:\n${output}")
        endif()
        message (STATUS "JUCE mend applied: ${patch}")
    endforeach()
    file (WRITE "${mend_stamp}" "${mend_stamp_text}")
endif()

foreach (module IN LISTS mend_modules)
    get_target_property (sources ${module} INTERFACE_SOURCES)
    list (TRANSFORM sources REPLACE "^${JUCE_MODULES_DIR}/${module}/" "${TROBE_JUCE_MENDED_DIR}/${module}/")
    set_target_properties (${module} PROPERTIES INTERFACE_SOURCES "${sources}")
endforeach()

# A changed header goes first on the include path of every target made after this, so that
# <juce_events/...> and the like resolve to the copy in every unit, ahead of Debian's path.
if (mend_touches_headers)
    include_directories (BEFORE "${TROBE_JUCE_MENDED_DIR}")
endif()
