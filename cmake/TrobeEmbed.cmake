# Embeds a text file into a library as `const char <ns>::<symbol>[]` plus `<symbol>Size`,
# generated at configure time (the file is a configure dependency, so an edit regenerates it).
#   trobe_embed_file (target file namespace symbol)
function (trobe_embed_file target file ns symbol)
    set_property (DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
    file (READ "${file}" hex HEX)
    string (LENGTH "${hex}" hexLength)
    math (EXPR size "${hexLength} / 2")
    string (REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    set (out "${CMAKE_BINARY_DIR}/generated/${symbol}.cpp")
    file (RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${file}")
    set (code "// Generated from ${shown}; do not edit.\n#include <cstddef>\n\nnamespace ${ns}\n{\nextern const char ${symbol}[];\nextern const std::size_t ${symbol}Size;\n\nconst char ${symbol}[] = {\n    ${bytes} '\\0'\n};\nconst std::size_t ${symbol}Size = ${size};\n} // namespace ${ns}\n")
    # rewritten only when it changed, so an unrelated re-configure rebuilds nothing
    file (CONFIGURE OUTPUT "${out}" CONTENT "${code}" @ONLY)
    target_sources (${target} PRIVATE "${out}")
endfunction()
