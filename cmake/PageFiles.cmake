# The files that make up the page, as both builds embed them: everything in <ui-dir> but its tests, its npm
# files and node_modules, plus the page's font.
#
# The page's font, Almarai, comes from the npm package @fontsource/almarai that `npm ci` installs in
# <ui-dir>/node_modules (scripts/install-deps.sh runs it). Exactly its woff2 files for the weights 300, 400,
# 700 and 800 in the Arabic and Latin subsets are embedded, under fonts/, where styles/fonts.css names them.
set(VELMORA_PAGE_FONT_WEIGHTS 300 400 700 800)
set(VELMORA_PAGE_FONT_SUBSETS arabic latin)

# velmora_page_files(<names-var> <sources-var> <ui-dir>) sets <names-var> to the paths the page knows its files
# by, relative to <ui-dir> ("index.html", "views/timer.js", "fonts/almarai-arabic-400-normal.woff2"), and
# <sources-var> to each one's source file, in the same order: the page's own files sorted, then the fonts.
# Stops configuring when a font file is missing.
function(velmora_page_files names_var sources_var ui_dir)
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
    set(names)
    set(sources)
    foreach(file IN LISTS page_files)
        list(APPEND names ${file})
        list(APPEND sources ${ui_dir}/${file})
    endforeach()
    foreach(name IN LISTS font_files)
        list(APPEND names fonts/${name})
        list(APPEND sources ${font_dir}/${name})
    endforeach()
    set(${names_var} ${names} PARENT_SCOPE)
    set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()
