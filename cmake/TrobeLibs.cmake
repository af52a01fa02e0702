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
