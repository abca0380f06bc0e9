# Compiles the page's files into the program as a GResource bundle (zlib-compressed), served from memory.
# velmora_embed_page(<out-var> <ui-dir>) sets <out-var> to the generated C source. Which files are taken is
# decided by velmora_page_files (cmake/PageFiles.cmake), which the Windows build's table shares.
include(${CMAKE_CURRENT_LIST_DIR}/PageFiles.cmake)

function(velmora_embed_page out_var ui_dir)
    find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
    velmora_page_files(names sources ${ui_dir})
    set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/velmora/ui\">\n")
    foreach(name file_source IN ZIP_LISTS names sources)
        file(RELATIVE_PATH relative ${ui_dir} ${file_source})
        set(attributes)
        # woff2 is compressed already; compressing it again would only cost start-up time.
        if(NOT name MATCHES "\\.woff2$")
            string(APPEND attributes " compressed=\"true\"")
        endif()
        if(NOT name STREQUAL relative)
            string(APPEND attributes " alias=\"${name}\"")
        endif()
        string(APPEND xml "    <file${attributes}>${relative}</file>\n")
    endforeach()
    string(APPEND xml "  </gresource>\n</gresources>\n")
    set(xml_path ${CMAKE_BINARY_DIR}/page.gresource.xml)
    file(CONFIGURE OUTPUT ${xml_path} CONTENT "${xml}")
    set(source ${CMAKE_BINARY_DIR}/page_resources.c)
    add_custom_command(
        OUTPUT ${source}
        COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${ui_dir} --target=${source} --generate-source
                --c-name velmora_page ${xml_path}
        DEPENDS ${xml_path} ${sources}
        COMMENT "Embedding the page")
    set(${out_var} ${source} PARENT_SCOPE)
endfunction()
