# Compiles the page's files into the program as a GResource bundle (zlib-compressed), served from memory.
# velmora_embed_page(<out-var> <ui-dir>) sets <out-var> to the generated C source.
#
# The page's font, Almarai, comes from the npm package @fontsource/almarai that `npm ci` installs in
# <ui-dir>/node_modules (scripts/install-deps.sh runs it). Exactly its woff2 files for the weights 300, 400,
# 700 and 800 in the Arabic and Latin subsets are embedded, under fonts/, where styles/fonts.css names them.
set(VELMORA_PAGE_FONT_WEIGHTS 300 400 700 800)
set(VELMORA_PAGE_FONT_SUBSETS arabic latin)

function(velmora_embed_page out_var ui_dir)
    find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
    set(font_dir ${ui_dir}/node_modules/@fontsource/almarai/files)
    set(font_files)
    set(missing_fonts)
    foreach(subset IN LISTS VELMORA_PAGE_FONT_SUBSETS)
        foreach(weight IN LISTS VELMORA_PAGE_FONT_WEIGHTS)
            set(name almarai-${subset}-${weight}-normal.woff2)
            if(EXISTS ${font_dir}/${name})
                list(APPEND font_files ${name})
            else()
                list(APPEND missing_fonts ${name})
            endif()
        endforeach()
    endforeach()
    if(missing_fonts)
        list(JOIN missing_fonts ", " missing_text)
        message(FATAL_ERROR
            "The page's font files are missing from ${font_dir}: ${missing_text}.\n"
            "Install them first with `npm ci` in ${ui_dir} (scripts/install-deps.sh does this).")
    endif()

    file(GLOB_RECURSE page_files CONFIGURE_DEPENDS RELATIVE ${ui_dir} ${ui_dir}/*)
    list(FILTER page_files EXCLUDE REGEX "(^|/)(node_modules|test|tests)(/|$)|\\.test\\.js$|(^|/)package(-lock)?\\.json$")
    list(SORT page_files)
    set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/velmora/ui\">\n")
    set(deps)
    foreach(file IN LISTS page_files)
        string(APPEND xml "    <file compressed=\"true\">${file}</file>\n")
        list(APPEND deps ${ui_dir}/${file})
    endforeach()
    # woff2 is compressed already; compressing it again would only cost start-up time.
    foreach(name IN LISTS font_files)
        string(APPEND xml "    <file alias=\"fonts/${name}\">node_modules/@fontsource/almarai/files/${name}</file>\n")
        list(APPEND deps ${font_dir}/${name})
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
