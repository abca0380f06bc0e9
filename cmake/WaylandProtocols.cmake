# Generates C code for Wayland protocols with wayland-scanner at build time.
# velmora_wayland_protocols(<out-var> <xml>...) sets <out-var> to the generated files: for each protocol its
# client header, its server header (for the tests' stand-in compositor) and its interface tables, all under
# <build>/wayland-protocols, which is also returned in VELMORA_WAYLAND_PROTOCOL_INCLUDE.

function(velmora_wayland_protocols out_var)
    find_package(PkgConfig REQUIRED)
    pkg_get_variable(scanner wayland-scanner wayland_scanner)
    if(NOT scanner)
        find_program(scanner wayland-scanner REQUIRED)
    endif()
    set(out_dir ${CMAKE_BINARY_DIR}/wayland-protocols)
    file(MAKE_DIRECTORY ${out_dir})
    set(generated)
    foreach(xml IN LISTS ARGN)
        get_filename_component(base ${xml} NAME_WE)
        set(client_header ${out_dir}/${base}-client-protocol.h)
        set(server_header ${out_dir}/${base}-server-protocol.h)
        set(code ${out_dir}/${base}-protocol.c)
        add_custom_command(
            OUTPUT ${client_header} ${server_header} ${code}
            COMMAND ${scanner} client-header ${xml} ${client_header}
            COMMAND ${scanner} server-header ${xml} ${server_header}
            COMMAND ${scanner} private-code ${xml} ${code}
            DEPENDS ${xml}
            COMMENT "Generating the Wayland protocol ${base}")
        list(APPEND generated ${client_header} ${server_header} ${code})
    endforeach()
    set(${out_var} ${generated} PARENT_SCOPE)
    set(VELMORA_WAYLAND_PROTOCOL_INCLUDE ${out_dir} PARENT_SCOPE)
endfunction()
