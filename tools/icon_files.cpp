// Writes the program's icon files, all from the one logo drawing:
//   icon_files OUTPUT_FOLDER ICON_NAME
// makes OUTPUT_FOLDER/hicolor/scalable/apps/ICON_NAME.svg and OUTPUT_FOLDER/hicolor/NxN/apps/ICON_NAME.png
// for the sizes desktops look for;
//   icon_files --ico FILE
// makes a Windows icon file with the sizes Windows shows (16 to 256 pixels), each image stored as PNG.

#include "logo/logo.h"

#include <array>
#include <cairo-svg.h>
#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each size gets its own NxN folder, so adding one here is enough to produce another PNG.
constexpr std::array k_png_sizes = {16, 22, 24, 32, 48, 64, 128, 256};

// Takes over the surface and destroys it, so callers must not touch it afterwards. The status is
// read first because it is gone once the surface is released.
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
    // Makes the document's width and height count as pixels.
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(surface);
    velmora::draw_logo(cr);
    cairo_destroy(cr);
    // Completes the SVG output now, so that a write error is already in the surface status when
    // finish() reads it.
    cairo_surface_finish(surface);
    return finish(surface, file);
}

bool write_png(const std::filesystem::path& file, int size) {
    // A new ARGB32 surface starts fully transparent, so whatever the logo leaves uncovered stays
    // see-through.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    velmora::draw_logo(cr, size);
    cairo_destroy(cr);
    if (cairo_surface_write_to_png(surface, file.c_str()) != CAIRO_STATUS_SUCCESS) {
        // This path returns without calling finish(), so it has to release the surface itself.
        cairo_surface_destroy(surface);
        std::fprintf(stderr, "Could not write %s\n", file.c_str());
        return false;
    }
    return finish(surface, file);
}

// The sizes of the Windows icon: the small and large icons at 100 % to 200 % scale, and the jumbo one.
constexpr std::array k_ico_sizes = {16, 20, 24, 32, 40, 48, 64, 256};

// Cairo may deliver the PNG in several pieces, so each call appends to the vector passed as
// closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto& bytes = *static_cast<std::vector<unsigned char>*>(closure);
    bytes.insert(bytes.end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Draws one size in memory. An empty result means failure, as a real PNG always has bytes.
std::vector<unsigned char> png_bytes(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    velmora::draw_logo(cr, size);
    cairo_destroy(cr);
    std::vector<unsigned char> bytes;
    // Drops a partly written image, which would otherwise pass the caller's empty() check.
    if (cairo_surface_write_to_png_stream(surface, append_bytes, &bytes) != CAIRO_STATUS_SUCCESS)
        bytes.clear();
    cairo_surface_destroy(surface);
    return bytes;
}

// Writes the low byte first, as the icon format requires: 256 becomes 00 01.
void put16(std::vector<unsigned char>& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value & 0xff));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
}

// Low half first, giving four little-endian bytes.
void put32(std::vector<unsigned char>& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// ICONDIR, one ICONDIRENTRY per image, then the images. A width or height of 256 is written as 0.
bool write_ico(const std::filesystem::path& file) {
    std::vector<std::vector<unsigned char>> images;
    for (int size : k_ico_sizes) {
        // All images are made before the output is opened, so a drawing failure leaves an existing
        // file untouched.
        images.push_back(png_bytes(size));
        if (images.back().empty()) {
            std::fprintf(stderr, "Could not draw the %d-pixel icon\n", size);
            return false;
        }
    }
    std::vector<unsigned char> out;
    put16(out, 0);
    put16(out, 1); // an icon, not a cursor
    put16(out, static_cast<unsigned>(images.size()));
    // The first image follows the 6-byte header and the 16-byte entries: with eight sizes, 6 + 16
    // * 8 = 134.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto side = static_cast<unsigned char>(k_ico_sizes[i] >= 256 ? 0 : k_ico_sizes[i]);
        out.push_back(side);
        out.push_back(side);
        out.push_back(0); // no palette
        out.push_back(0);
        put16(out, 1);  // colour planes
        put16(out, 32); // bits per pixel
        put32(out, static_cast<std::uint32_t>(images[i].size()));
        put32(out, offset);
        // A first image of 500 bytes would put the second at 634.
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    // Must keep the order of the entries, or the offsets would point at the wrong images.
    for (const auto& image : images)
        out.insert(out.end(), image.begin(), image.end());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Flushing brings out buffered write errors, and a failed open is caught here too.
    if (!stream.flush()) {
        std::fprintf(stderr, "Could not write %s\n", file.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Exit codes are 0 for success, 1 for a failed write and 2 for wrong usage.
    if (argc == 3 && std::string(argv[1]) == "--ico")
        return write_ico(argv[2]) ? 0 : 1;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER ICON_NAME | --ico FILE\n", argv[0]);
        return 2;
    }
    const std::filesystem::path theme = std::filesystem::path(argv[1]) / "hicolor";
    const std::string name = argv[2];
    std::error_code error;
    // Creates the folder as its path is requested, before the writer opens a file in it. Passing
    // the error code avoids an exception.
    const auto folder = [&](const std::string& size) {
        const auto path = theme / size / "apps";
        std::filesystem::create_directories(path, error);
        return path;
    };
    // The extension is appended to the name, so a name containing dots stays whole.
    bool ok = write_svg(folder("scalable") / (name + ".svg"));
    for (int size : k_png_sizes) {
        const std::string side = std::to_string(size);
        // write_png stands left of && so the remaining sizes are still written after a failure.
        ok = write_png(folder(side + "x" + side) / (name + ".png"), size) && ok;
    }
    if (error) {
        std::fprintf(stderr, "Could not make the icon folders: %s\n", error.message().c_str());
        return 1;
    }
    return ok ? 0 : 1;
}
