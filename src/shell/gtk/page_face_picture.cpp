#include "shell/gtk/page_face_picture.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace velmora {

namespace {

constexpr const char* k_look_script = "window.velmoraFace ? window.velmoraFace.look() : null";
constexpr const char* k_decoded_key = "velmora-face-surfaces";

cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string png_of(cairo_surface_t* surface) {
    std::string png;
    if (cairo_surface_write_to_png_stream(surface, append_png, &png) != CAIRO_STATUS_SUCCESS)
        png.clear();
    return png;
}

struct PngReader {
    const std::string& data;
    std::size_t at = 0;
};

cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto& reader = *static_cast<PngReader*>(closure);
    if (reader.data.size() - reader.at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader.data.data() + reader.at, length);
    reader.at += length;
    return CAIRO_STATUS_SUCCESS;
}

// A decoded picture drawn in the window's coordinates; null for data that is not a picture.
cairo_surface_t* surface_of(const std::string& png, double scale) {
    if (png.empty())
        return nullptr;
    PngReader reader{png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png, &reader);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

std::optional<FaceBox> read_box(const Json& value) {
    if (!value.is_object())
        return std::nullopt;
    FaceBox box;
    for (auto [key, field] : {std::pair{"x", &box.x}, std::pair{"y", &box.y}, std::pair{"width", &box.width},
                              std::pair{"height", &box.height}}) {
        if (!value.contains(key) || !value.at(key).is_number())
            return std::nullopt;
        *field = value.at(key).get<double>();
    }
    if (box.width <= 0 || box.height <= 0)
        return std::nullopt;
    return box;
}

// The whole pixels of `box` at `scale`.
struct PixelBox {
    int x;
    int y;
    int width;
    int height;
};

PixelBox pixels_of(const FaceBox& box, double scale) {
    const int left = static_cast<int>(std::floor(box.x * scale));
    const int top = static_cast<int>(std::floor(box.y * scale));
    const int right = static_cast<int>(std::ceil((box.x + box.width) * scale));
    const int bottom = static_cast<int>(std::ceil((box.y + box.height) * scale));
    return {left, top, right - left, bottom - top};
}

FaceBox around(const std::array<std::vector<FaceBox>, 3>& cells) {
    const FaceBox& first = cells[0].front();
    double left = first.x;
    double top = first.y;
    double right = first.x + first.width;
    double bottom = first.y + first.height;
    for (const auto& places : cells) {
        for (const FaceBox& box : places) {
            left = std::min(left, box.x);
            top = std::min(top, box.y);
            right = std::max(right, box.x + box.width);
            bottom = std::max(bottom, box.y + box.height);
        }
    }
    return {left, top, right - left, bottom - top};
}

// The decoded pictures a face widget draws, freed with it.
struct Decoded {
    cairo_surface_t* page = nullptr;
    std::array<cairo_surface_t*, 10> row_digits{};
    double row_x = 0;
    double row_y = 0;
    std::function<std::optional<FaceDigits>()> digits;
    FaceDigits drawn;
    PageFacePicture::Look look;

    ~Decoded() {
        cairo_surface_destroy(page);
        for (cairo_surface_t* surface : row_digits)
            cairo_surface_destroy(surface);
    }
};

} // namespace

// One picture-taking, step by step: the page's look, the whole page, then the digit row for each digit.
struct FaceJob {
    WebKitWebView* view;
    std::function<void(std::unique_ptr<PageFacePicture>, std::optional<PageFacePicture::Look>)> done;
    std::unique_ptr<PageFacePicture> picture = std::make_unique<PageFacePicture>();
    int digit = -1; // -1: the whole page
    double scale = 1;
    std::optional<PageFacePicture::Look> picture_look;

    void finish(bool taken) {
        if (taken)
            done(std::move(picture), std::move(picture_look));
        else
            done(nullptr, std::nullopt);
        delete this;
    }

    void take_snapshot() {
        webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                     nullptr, on_snapshot, this);
    }

    void write_digit() {
        const std::string script = "window.velmoraFace.digits(" + std::to_string(digit) + ")";
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, on_digits,
                                            this);
    }

    static void on_look(GObject* source, GAsyncResult* result, gpointer data) {
        auto& job = *static_cast<FaceJob*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        std::optional<PageFacePicture::Look> look;
        if (value != nullptr && jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            if (auto record = parse_json_strict(text == nullptr ? "" : text))
                look = PageFacePicture::read_look(*record);
            g_free(text);
        }
        if (value != nullptr)
            g_object_unref(value);
        if (!look) {
            job.finish(false);
            return;
        }
        job.picture->m_look = *look;
        job.picture->m_row = around(look->cells);
        job.picture_look = std::move(look);
        job.take_snapshot();
    }

    static void on_digits(GObject* source, GAsyncResult* result, gpointer data) {
        auto& job = *static_cast<FaceJob*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const bool written = value != nullptr && jsc_value_to_boolean(value);
        if (value != nullptr)
            g_object_unref(value);
        if (!written) {
            job.finish(false);
            return;
        }
        job.take_snapshot();
    }

    static void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
        auto& job = *static_cast<FaceJob*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface == nullptr) {
            job.finish(false);
            return;
        }
        const bool kept = job.keep(surface);
        cairo_surface_destroy(surface);
        if (!kept) {
            job.finish(false);
            return;
        }
        if (job.digit == -1 && job.picture->m_look.timer.value("status", "") != "running") {
            // A paused timer's digits stay as they are.
            job.finish(true);
            return;
        }
        job.digit += 1;
        if (job.digit == 10) {
            job.finish(true);
            return;
        }
        job.write_digit();
    }

    // Keeps what `surface` shows of this step: the whole page, or the digit row.
    bool keep(cairo_surface_t* surface) {
        if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
            return false;
        // Worked in the snapshot's own pixels.
        cairo_surface_set_device_scale(surface, 1, 1);
        PageFacePicture& kept = *picture;
        if (digit == -1) {
            const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view));
            kept.m_width = width;
            kept.m_height = gtk_widget_get_allocated_height(GTK_WIDGET(view));
            scale = width > 0 ? cairo_image_surface_get_width(surface) / static_cast<double>(width) : 1;
            kept.m_scale = scale;
            kept.m_page = png_of(surface);
            return !kept.m_page.empty();
        }
        const PixelBox row = pixels_of(kept.m_row, scale);
        cairo_surface_t* crop = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, row.width, row.height);
        cairo_t* cr = cairo_create(crop);
        cairo_set_source_surface(cr, surface, -row.x, -row.y);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        kept.m_row_digits[static_cast<std::size_t>(digit)] = png_of(crop);
        cairo_surface_destroy(crop);
        return !kept.m_row_digits[static_cast<std::size_t>(digit)].empty();
    }
};

std::optional<PageFacePicture::Look> PageFacePicture::read_look(const Json& record) {
    if (!record.is_object() || !record.contains("timer") || !record.contains("texts") ||
        !record.contains("cells"))
        return std::nullopt;
    const Json& texts = record.at("texts");
    const Json& cells = record.at("cells");
    if (!texts.is_array() || !cells.is_array() || texts.size() != 3 || cells.size() != 3)
        return std::nullopt;
    Look look;
    look.timer = record.at("timer");
    for (std::size_t index = 0; index < 3; ++index) {
        if (!texts.at(index).is_string() || !cells.at(index).is_array())
            return std::nullopt;
        const std::string text = texts.at(index).get<std::string>();
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
            cells.at(index).size() != text.size())
            return std::nullopt;
        for (const Json& cell : cells.at(index)) {
            const auto box = read_box(cell);
            if (!box)
                return std::nullopt;
            look.cells[index].push_back(*box);
        }
        look.digits[index] = text;
    }
    return look;
}

std::unique_ptr<PageFacePicture>
PageFacePicture::from_pictures(Look look, cairo_surface_t* page,
                               const std::array<cairo_surface_t*, 10>& row_digits, int width, int height) {
    auto picture = std::make_unique<PageFacePicture>();
    double scale_x = 1;
    double scale_y = 1;
    cairo_surface_get_device_scale(page, &scale_x, &scale_y);
    picture->m_scale = scale_x;
    picture->m_width = width;
    picture->m_height = height;
    picture->m_page = png_of(page);
    picture->m_row = around(look.cells);
    for (std::size_t digit = 0; digit < row_digits.size(); ++digit) {
        if (row_digits[digit] != nullptr)
            picture->m_row_digits[digit] = png_of(row_digits[digit]);
    }
    picture->m_look = std::move(look);
    return picture;
}

namespace {

Json record_of(const FaceBox& box) {
    return Json{{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
}

std::string base64_of(const std::string& bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string result = text;
    g_free(text);
    return result;
}

std::optional<std::string> bytes_of(const Json& value) {
    if (!value.is_string())
        return std::nullopt;
    gsize size = 0;
    guchar* bytes = g_base64_decode(value.get_ref<const std::string&>().c_str(), &size);
    std::string result(reinterpret_cast<const char*>(bytes), size);
    g_free(bytes);
    return result;
}

// Whether `png` is empty or decodes as a picture.
bool decodes(const std::string& png) {
    if (png.empty())
        return true;
    cairo_surface_t* surface = surface_of(png, 1);
    cairo_surface_destroy(surface);
    return surface != nullptr;
}

} // namespace

Json PageFacePicture::to_record() const {
    Json cells = Json::array();
    for (const auto& places : m_look.cells) {
        Json row = Json::array();
        for (const FaceBox& box : places)
            row.push_back(record_of(box));
        cells.push_back(std::move(row));
    }
    Json digits = Json::array();
    for (const std::string& png : m_row_digits)
        digits.push_back(base64_of(png));
    return Json{{"look",
                 {{"timer", m_look.timer},
                  {"texts", {m_look.digits[0], m_look.digits[1], m_look.digits[2]}},
                  {"cells", std::move(cells)}}},
                {"width", m_width},
                {"height", m_height},
                {"scale", m_scale},
                {"page", base64_of(m_page)},
                {"row_digits", std::move(digits)}};
}

std::unique_ptr<PageFacePicture> PageFacePicture::from_record(const Json& record) {
    if (!record.is_object() || !record.contains("look"))
        return nullptr;
    auto look = read_look(record.at("look"));
    const auto width = read_u32(record.value("width", Json()));
    const auto height = read_u32(record.value("height", Json()));
    const Json scale = record.value("scale", Json());
    auto page = bytes_of(record.value("page", Json()));
    const Json digits = record.value("row_digits", Json());
    if (!look || !width || !height || *width == 0 || *height == 0 || !scale.is_number() ||
        scale.get<double>() < 1 || scale.get<double>() > 8 || !page || page->empty() || !decodes(*page) ||
        !digits.is_array() || digits.size() != 10)
        return nullptr;
    auto picture = std::make_unique<PageFacePicture>();
    for (std::size_t digit = 0; digit < 10; ++digit) {
        auto png = bytes_of(digits.at(digit));
        if (!png || !decodes(*png))
            return nullptr;
        picture->m_row_digits[digit] = std::move(*png);
    }
    picture->m_width = static_cast<int>(*width);
    picture->m_height = static_cast<int>(*height);
    picture->m_scale = scale.get<double>();
    picture->m_page = std::move(*page);
    picture->m_row = around(look->cells);
    picture->m_look = std::move(*look);
    return picture;
}

bool PageFacePicture::draws(const FaceDigits& digits) const {
    for (std::size_t display = 0; display < digits.size(); ++display) {
        const std::string& was = m_look.digits[display];
        if (digits[display].size() != was.size())
            return false;
        for (std::size_t place = 0; place < was.size(); ++place) {
            if (digits[display][place] != was[place] &&
                m_row_digits[static_cast<std::size_t>(digits[display][place] - '0')].empty())
                return false;
        }
    }
    return true;
}

void PageFacePicture::take(WebKitWebView* view,
                           std::function<void(std::unique_ptr<PageFacePicture>, std::optional<Look>)> done) {
    // A hidden window keeps the look of the control that was under the pointer when it went (the close
    // button, say); a new page has none under it. The pointer leaves the page before it is pictured.
    GtkWidget* widget = GTK_WIDGET(view);
    GdkWindow* window = gtk_widget_get_window(widget);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (window != nullptr && seat != nullptr && gdk_seat_get_pointer(seat) != nullptr) {
        GdkEvent* leave = gdk_event_new(GDK_LEAVE_NOTIFY);
        leave->crossing.window = GDK_WINDOW(g_object_ref(window));
        leave->crossing.send_event = TRUE;
        leave->crossing.time = GDK_CURRENT_TIME;
        leave->crossing.x = -1;
        leave->crossing.y = -1;
        leave->crossing.mode = GDK_CROSSING_NORMAL;
        leave->crossing.detail = GDK_NOTIFY_ANCESTOR;
        gdk_event_set_device(leave, gdk_seat_get_pointer(seat));
        gtk_widget_event(widget, leave);
        gdk_event_free(leave);
    }
    auto* job = new FaceJob{view, std::move(done), std::make_unique<PageFacePicture>(), -1, 1, std::nullopt};
    webkit_web_view_evaluate_javascript(view, k_look_script, -1, nullptr, nullptr, nullptr, FaceJob::on_look,
                                        job);
}

namespace {

gboolean on_face_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    auto& decoded = *static_cast<Decoded*>(g_object_get_data(G_OBJECT(widget), k_decoded_key));
    cairo_set_source_surface(cr, decoded.page, 0, 0);
    cairo_paint(cr);
    if (auto now = decoded.digits())
        decoded.drawn = std::move(*now);
    const PageFacePicture::Look& look = decoded.look;
    for (std::size_t display = 0; display < 3; ++display) {
        const std::string& was = look.digits[display];
        const std::string& now = decoded.drawn[display];
        if (now.size() != was.size())
            continue;
        for (std::size_t place = 0; place < now.size(); ++place) {
            if (now[place] == was[place])
                continue;
            cairo_surface_t* digits = decoded.row_digits[static_cast<std::size_t>(now[place] - '0')];
            if (digits == nullptr)
                continue;
            const FaceBox& cell = look.cells[display][place];
            cairo_save(cr);
            cairo_rectangle(cr, cell.x, cell.y, cell.width, cell.height);
            cairo_clip(cr);
            cairo_set_source_surface(cr, digits, decoded.row_x, decoded.row_y);
            cairo_paint(cr);
            cairo_restore(cr);
        }
    }
    return TRUE;
}

} // namespace

GtkWidget* PageFacePicture::widget(std::function<std::optional<FaceDigits>()> digits) const {
    auto decoded = std::make_unique<Decoded>();
    decoded->page = surface_of(m_page, m_scale);
    if (decoded->page == nullptr)
        return nullptr;
    for (std::size_t digit = 0; digit < m_row_digits.size(); ++digit)
        decoded->row_digits[digit] = surface_of(m_row_digits[digit], m_scale);
    const PixelBox row = pixels_of(m_row, m_scale);
    decoded->row_x = row.x / m_scale;
    decoded->row_y = row.y / m_scale;
    decoded->digits = std::move(digits);
    decoded->drawn = m_look.digits;
    decoded->look = m_look;

    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, m_width, m_height);
    g_object_set_data_full(G_OBJECT(area), k_decoded_key, decoded.release(),
                           [](gpointer data) { delete static_cast<Decoded*>(data); });
    g_signal_connect(area, "draw", G_CALLBACK(on_face_draw), nullptr);
    return area;
}

} // namespace velmora
