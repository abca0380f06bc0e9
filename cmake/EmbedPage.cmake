# Compiles the page's files into the program as a GResource bundle (zlib-compressed), served from memory.
# velmora_embed_page(<out-var> <ui-dir>) sets <out-var> to the generated C source.
function(velmora_embed_page out_var ui_dir)
    find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS RELATIVE ${ui_dir} ${ui_dir}/*)
    list(FILTER page_files EXCLUDE REGEX "(^|/)(node_modules|test|tests)/|\\.test\\.js$|(^|/)package(-lock)?\\.json$")
    list(SORT page_files)
    set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/velmora/ui\">\n")
    set(deps)
    foreach(file IN LISTS page_files)
        string(APPEND xml "    <file compressed=\"true\">${file}</file>\n")
        list(APPEND deps ${ui_dir}/${file})
    endforeach()
    string(APPEND xml "  </gresource>\n</gresources>\n")
    set(xml_path ${CMAKE_BINARY_DIR}/page.gresource.xml)
    file(CONFIGURE OUTPUT ${xml_path} CONTENT "${xml}")
    set(source ${CMAKE_BINARY_DIR}/page_resources.c)
    add_custom_command(
        OUTPUT ${source}
        COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${ui_dir} --target=${source} --generate-source
                --c-name velmora_page ${xml_path}
        DEPENDS ${xml_path} ${deps}
        COMMENT "Embedding the page")
    set(${out_var} ${source} PARENT_SCOPE)
endfunction()
