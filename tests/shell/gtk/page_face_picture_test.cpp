#include "shell/gtk/page_face_picture.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

// A surface of `width` x `height` in one grey.
cairo_surface_t* filled(int width, int height, double grey) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_paint(cr);
    cairo_destroy(cr);
    return surface;
}

// The grey (0-255) at (x, y) of an image surface.
int grey_at(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return data[y * cairo_image_surface_get_stride(surface) + x * 4];
}

class PageFacePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
    }
};

TEST(PageFaceLook, ReadsThePagesRecordAndRefusesAnyOtherShape) {
    const Json cell = {{"x", 10}, {"y", 5}, {"width", 10.5}, {"height", 20}};
    const Json good = {{"timer", {{"status", "running"}}},
                       {"texts", {"01", "2", "03"}},
                       {"cells", {{cell, cell}, {cell}, {cell, cell}}}};
    const auto look = PageFacePicture::read_look(good);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->digits, (FaceDigits{"01", "2", "03"}));
    EXPECT_EQ(look->cells[0][1].width, 10.5);

    const auto with = [&good](const char* key, Json value) {
        Json changed = good;
        changed[key] = std::move(value);
        return changed;
    };
    for (const Json& bad : {with("texts", {"01", "2"}), with("texts", {"01", "2a", "03"}),
                            with("cells", {{cell}, {cell}, {cell, cell}}),
                            with("cells", {{cell, cell}, {Json{{"x", 1}}}, {cell, cell}}), Json::array()})
        EXPECT_FALSE(PageFacePicture::read_look(bad)) << bad.dump();
}

// A window 40 x 10 with one display of two 10 x 10 cells at x 10 and 20 (the others' single cells far right):
// the page pictured light grey with "12", and each digit d's row picture in grey 10 * d.
TEST_F(PageFacePictureTest, DrawsEachChangedDigitFromItsPictureInItsCellAndLeavesTheRest) {
    PageFacePicture::Look look;
    look.timer = {{"status", "running"}};
    look.digits = {"12", "0", "0"};
    look.cells = {std::vector<FaceBox>{{10, 0, 10, 10}, {20, 0, 10, 10}},
                  std::vector<FaceBox>{{30, 0, 5, 10}}, std::vector<FaceBox>{{35, 0, 5, 10}}};
    cairo_surface_t* page = filled(40, 10, 200 / 255.0);
    std::array<cairo_surface_t*, 10> digits{};
    for (int digit = 0; digit < 10; ++digit)
        digits[static_cast<std::size_t>(digit)] = filled(30, 10, digit * 10 / 255.0);
    auto picture = PageFacePicture::from_pictures(look, page, digits, 40, 10);
    cairo_surface_destroy(page);
    for (cairo_surface_t* surface : digits)
        cairo_surface_destroy(surface);

    FaceDigits now{"19", "0", "7"};
    GtkWidget* widget = picture->widget([&now]() -> std::optional<FaceDigits> { return now; });
    ASSERT_NE(widget, nullptr);
    g_object_ref_sink(widget);
    const auto draw = [&widget] {
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 10);
        cairo_t* cr = cairo_create(target);
        gboolean handled = FALSE;
        g_signal_emit_by_name(widget, "draw", cr, &handled);
        cairo_destroy(cr);
        return target;
    };

    cairo_surface_t* drawn = draw();
    EXPECT_EQ(grey_at(drawn, 5, 5), 200) << "outside the cells the page's picture";
    EXPECT_EQ(grey_at(drawn, 15, 5), 200) << "the 1 stays";
    EXPECT_EQ(grey_at(drawn, 25, 5), 90) << "the 2 becomes a 9";
    EXPECT_EQ(grey_at(drawn, 32, 5), 200);
    EXPECT_EQ(grey_at(drawn, 37, 5), 70) << "the 0 becomes a 7";
    cairo_surface_destroy(drawn);

    // No digits to draw (the picture no longer true): the last ones drawn stay.
    now = {"18", "0", "6"};
    cairo_surface_destroy(draw());
    std::optional<FaceDigits> none;
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    widget = picture->widget([&none] { return none; });
    g_object_ref_sink(widget);
    drawn = draw();
    EXPECT_EQ(grey_at(drawn, 25, 5), 200) << "a new widget starts from the pictured digits";
    cairo_surface_destroy(drawn);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}

// A face kept in a file comes back as it was; a file someone else wrote or a torn one gives no face.
TEST_F(PageFacePictureTest, KeptAsARecordAndReadBackOnlyWhenWhole) {
    PageFacePicture::Look look;
    look.timer = {{"status", "running"}, {"remaining_seconds", 12}};
    look.digits = {"00", "0", "12"};
    look.cells = {std::vector<FaceBox>{{0, 0, 5, 10}, {5, 0, 5, 10}}, std::vector<FaceBox>{{10, 0, 5, 10}},
                  std::vector<FaceBox>{{15, 0, 5, 10}, {20, 0, 5, 10}}};
    cairo_surface_t* page = filled(30, 10, 0.5);
    std::array<cairo_surface_t*, 10> digits{};
    digits[3] = filled(25, 10, 0.1);
    const Json record = PageFacePicture::from_pictures(look, page, digits, 30, 10)->to_record();
    cairo_surface_destroy(page);
    cairo_surface_destroy(digits[3]);

    const auto back = PageFacePicture::from_record(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->to_record(), record);
    EXPECT_EQ(back->look().digits, look.digits);
    EXPECT_TRUE(back->draws({"00", "0", "13"}));
    EXPECT_FALSE(back->draws({"00", "0", "14"})) << "no picture of a 4";
    EXPECT_FALSE(back->draws({"100", "0", "12"})) << "a place more";

    const auto with = [&record](const char* key, Json value) {
        Json changed = record;
        changed[key] = std::move(value);
        return changed;
    };
    Json torn_page = record;
    torn_page["page"] = record["page"].get<std::string>().substr(0, 40);
    Json digits_short = record;
    digits_short["row_digits"].erase(0);
    for (const Json& bad : {torn_page, digits_short, with("page", ""), with("page", 7), with("width", 0),
                            with("height", -3), with("scale", 0.5), with("scale", "2"),
                            with("look", Json::object()), with("row_digits", Json::array()), Json::array()})
        EXPECT_FALSE(PageFacePicture::from_record(bad)) << bad.dump().substr(0, 200);
}

} // namespace
} // namespace velmora::testing
