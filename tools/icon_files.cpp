// Writes the program's icon files for a desktop's icon theme, all from the one logo drawing:
//   icon_files OUTPUT_FOLDER ICON_NAME
// makes OUTPUT_FOLDER/hicolor/scalable/apps/ICON_NAME.svg and OUTPUT_FOLDER/hicolor/NxN/apps/ICON_NAME.png
// for the sizes desktops look for.

#include "logo/logo.h"

#include <array>
#include <cairo-svg.h>
#include <cairo.h>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr std::array k_png_sizes = {16, 22, 24, 32, 48, 64, 128, 256};

bool finish(cairo_surface_t* surface, const std::filesystem::path& file) {
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok)
        std::fprintf(stderr, "Could not draw %s\n", file.c_str());
    return ok;
}

bool write_svg(const std::filesystem::path& file) {
    cairo_surface_t* surface =
        cairo_svg_surface_create(file.c_str(), velmora::k_logo_units, velmora::k_logo_units);
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(surface);
    velmora::draw_logo(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    return finish(surface, file);
}

bool write_png(const std::filesystem::path& file, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    velmora::draw_logo(cr, size);
    cairo_destroy(cr);
    if (cairo_surface_write_to_png(surface, file.c_str()) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        std::fprintf(stderr, "Could not write %s\n", file.c_str());
        return false;
    }
    return finish(surface, file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER ICON_NAME\n", argv[0]);
        return 2;
    }
    const std::filesystem::path theme = std::filesystem::path(argv[1]) / "hicolor";
    const std::string name = argv[2];
    std::error_code error;
    const auto folder = [&](const std::string& size) {
        const auto path = theme / size / "apps";
        std::filesystem::create_directories(path, error);
        return path;
    };
    bool ok = write_svg(folder("scalable") / (name + ".svg"));
    for (int size : k_png_sizes) {
        const std::string side = std::to_string(size);
        ok = write_png(folder(side + "x" + side) / (name + ".png"), size) && ok;
    }
    if (error) {
        std::fprintf(stderr, "Could not make the icon folders: %s\n", error.message().c_str());
        return 1;
    }
    return ok ? 0 : 1;
}
