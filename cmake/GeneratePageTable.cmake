# Writes the C++ source of the page's file table; run at build time by velmora_embed_page_table
# (cmake/EmbedPageTable.cmake) as `cmake -DMANIFEST=... -DGZIP=... -DWORK_DIR=... -DOUTPUT=... -P`.
# MANIFEST sets page_names (sorted), page_sources (in the same order) and bridge_source.
include(${MANIFEST})

# Appends to <out-var> an array <symbol> with the bytes of <source>, gzip-compressed unless it is woff2, and sets
# <out-var>_size to the number of bytes and <out-var>_gzip to true or false.
function(embed_bytes out_var symbol source)
    if(source MATCHES "\\.woff2$")
        set(gzip false)
        set(stored ${source})
    else()
        set(gzip true)
        set(stored ${WORK_DIR}/${symbol}.gz)
        execute_process(COMMAND ${GZIP} -9 -n -c ${source} OUTPUT_FILE ${stored} RESULT_VARIABLE result)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "gzip could not compress ${source}")
        endif()
    endif()
    file(READ ${stored} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    if(size EQUAL 0)
        # An array has at least one element; the size below says that none of it is the file's.
        set(bytes "0x00,\n")
    else()
        # Sixteen bytes to a line.
        string(REPEAT "[0-9a-f]" 32 line)
        string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        if(NOT bytes MATCHES "\n$")
            string(APPEND bytes "\n")
        endif()
    endif()
    set(${out_var} "${${out_var}}constexpr unsigned char ${symbol}[] = {\n${bytes}};\n" PARENT_SCOPE)
    set(${out_var}_size ${size} PARENT_SCOPE)
    set(${out_var}_gzip ${gzip} PARENT_SCOPE)
endfunction()

# Paths become string literals as they are, so only plain characters are taken.
function(check_path path)
    if(NOT path MATCHES "^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$")
        message(FATAL_ERROR "The page file path \"${path}\" has characters the file table does not take")
    endif()
endfunction()

set(arrays "")
set(entries "")
set(index 0)
foreach(name page_source IN ZIP_LISTS page_names page_sources)
    check_path(${name})
    embed_bytes(arrays k_file_${index} ${page_source})
    string(APPEND entries "    {\"${name}\", ${arrays_gzip}, k_file_${index}, ${arrays_size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
embed_bytes(arrays k_bridge ${bridge_source})
set(bridge_entry "{\"bridge.js\", ${arrays_gzip}, k_bridge, ${arrays_size}}")

file(WRITE ${OUTPUT}.tmp "// Made by cmake/GeneratePageTable.cmake from the page's files; not to be edited.

#include \"shell/win32/page_file_table.h\"

namespace velmora {

namespace {

${arrays}
constexpr EmbeddedFile k_files[] = {
${entries}};

} // namespace

constinit const std::span<const EmbeddedFile> k_embedded_page_files{k_files};
constinit const EmbeddedFile k_embedded_bridge_script${bridge_entry};

} // namespace velmora
")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
