# Compiles the page's files into the Windows program as a table of gzip streams, served from memory (GResource,
# which the Linux build uses, does not exist there). The files are the ones velmora_page_files names, plus the
# page bridge script, which the host injects and which is kept apart from the page's files so that no page path
# serves it.
#
# velmora_embed_page_table(<out-var> <ui-dir> <bridge-script>) sets <out-var> to the generated C++ source that
# defines the table declared in src/shell/win32/page_file_table.h. The source is made at build time by
# cmake/GeneratePageTable.cmake and made again only when a file, the list of files or the generator changes.
# Every file but a woff2 one is compressed with `gzip -9 -n` (no name or time stamp, so the output depends on
# the bytes alone); woff2 is compressed already.
include(${CMAKE_CURRENT_LIST_DIR}/PageFiles.cmake)

function(velmora_embed_page_table out_var ui_dir bridge_script)
    find_program(VELMORA_GZIP gzip NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    velmora_page_files(names sources ${ui_dir})

    # The table is searched by path, so it is written in path order.
    set(sorted_names ${names})
    list(SORT sorted_names)
    list(REMOVE_DUPLICATES sorted_names)
    list(LENGTH names count)
    list(LENGTH sorted_names unique_count)
    if(NOT count EQUAL unique_count)
        message(FATAL_ERROR "Two of the page's files have the same path: ${names}")
    endif()
    set(sorted_sources)
    foreach(name IN LISTS sorted_names)
        list(FIND names ${name} index)
        list(GET sources ${index} file_source)
        list(APPEND sorted_sources ${file_source})
    endforeach()

    set(work_dir ${CMAKE_BINARY_DIR}/page_table)
    set(manifest ${work_dir}/manifest.cmake)
    file(CONFIGURE OUTPUT ${manifest} CONTENT [[
set(page_names "@sorted_names@")
set(page_sources "@sorted_sources@")
set(bridge_source "@bridge_script@")
]] @ONLY)
    set(generator ${CMAKE_SOURCE_DIR}/cmake/GeneratePageTable.cmake)
    set(source ${work_dir}/page_file_table.cpp)
    add_custom_command(
        OUTPUT ${source}
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DGZIP=${VELMORA_GZIP} -DWORK_DIR=${work_dir}
                -DOUTPUT=${source} -P ${generator}
        DEPENDS ${manifest} ${generator} ${sorted_sources} ${bridge_script}
        COMMENT "Embedding the page into a table of files"
        VERBATIM)
    set(${out_var} ${source} PARENT_SCOPE)
endfunction()
