#pragma once

// The pictures of a page at rest that the window shows while a new page loads (see PageFace): the whole page
// as it was, and for a running timer the digit row with each digit 0-9 in every place, from which the digits
// of the current remaining time are drawn into the picture. The pictures are kept as PNG data, about 80
// KiB, while the program sits in the tray.

#include "core/json.h"
#include "shell/page_face.h"

#include <array>
#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace velmora {

// A box in the page's coordinates (CSS pixels, which are the window's).
struct FaceBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

class PageFacePicture {
public:
    // What the page said of itself (velmoraFace.look()): the timer it shows, the displays' texts and the
    // cell of each digit, where any digit of that place is drawn. Nothing for a record of another shape.
    struct Look {
        Json timer;
        FaceDigits digits;
        std::array<std::vector<FaceBox>, 3> cells;
    };
    static std::optional<Look> read_look(const Json& record);

    // Pictures `view`, which the caller keeps alive until `done` runs, once, on the main thread: with the
    // pictures, or with nothing when the page is not at rest or a picture failed. The page's events must be
    // held back meanwhile: the page's digits are rewritten for the pictures.
    static void take(WebKitWebView* view,
                     std::function<void(std::unique_ptr<PageFacePicture>, std::optional<Look>)> done);

    // The pictures from surfaces already taken: `page` of the whole window of `width` x `height`, and
    // `row_digits[d]` of the box around every cell with digit d in each, or null (a paused timer's).
    static std::unique_ptr<PageFacePicture> from_pictures(Look look, cairo_surface_t* page,
                                                          const std::array<cairo_surface_t*, 10>& row_digits,
                                                          int width, int height);

    // The pictures and the look as a record to keep in a file, and back: nothing for a record of another
    // shape or pictures that do not decode.
    Json to_record() const;
    static std::unique_ptr<PageFacePicture> from_record(const Json& record);

    const Look& look() const { return m_look; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Whether `digits` can be drawn: each place that shows another digit than pictured has its picture.
    bool draws(const FaceDigits& digits) const;

    // A widget of the window's size that draws the picture with the digits `digits` gives, asked on each
    // draw; when it gives nothing the digits last drawn stay.
    GtkWidget* widget(std::function<std::optional<FaceDigits>()> digits) const;

private:
    friend struct FaceJob;
    Look m_look;
    int m_width = 0;
    int m_height = 0;
    double m_scale = 1; // the pictures' pixels per window pixel
    std::string m_page; // PNG of the whole page
    FaceBox m_row;      // the box around every cell
    std::array<std::string, 10>
        m_row_digits; // PNG of that box with every place showing 0..9; empty when paused
};

} // namespace velmora
