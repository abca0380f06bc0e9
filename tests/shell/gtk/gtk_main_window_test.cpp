#include "shell/gtk/gtk_main_window.h"

#include <chrono>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <memory>
#include <vector>

namespace velmora::testing {
namespace {

// The window "main" at start-up, on the X display the unit tests run under: whether it is mapped, and when.
class GtkMainWindowStartupTest : public ::testing::Test {
protected:
    struct Subject {
        Subject(const MainThread& main_thread, guint page_time_limit_ms, guint release_after_ms)
            : window(main_thread), gtk_window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
            gtk_widget_set_size_request(GTK_WIDGET(gtk_window), 64, 32);
            window.attach(gtk_window, GtkMainWindow::Content{[this] {
                                                                 ++built;
                                                                 content = gtk_drawing_area_new();
                                                                 return content;
                                                             },
                                                             [this](GtkWidget* gone) {
                                                                 ++released;
                                                                 EXPECT_EQ(gone, content);
                                                                 gtk_widget_destroy(gone);
                                                                 content = nullptr;
                                                             },
                                                             page_time_limit_ms, release_after_ms,
                                                             [this]() -> GtkWidget* {
                                                                 if (!has_face)
                                                                     return nullptr;
                                                                 face = gtk_drawing_area_new();
                                                                 return face;
                                                             }});
        }
        ~Subject() { gtk_widget_destroy(GTK_WIDGET(gtk_window)); }
        Subject(const Subject&) = delete;
        Subject& operator=(const Subject&) = delete;

        // Reads the GTK window's own flag, which can differ from window.is_visible(): during the
        // wait for the page this is false and that is true.
        bool shown() const { return gtk_widget_get_visible(GTK_WIDGET(gtk_window)) != FALSE; }
        bool content_in_window() const {
            return content != nullptr && gtk_widget_get_parent(content) == GTK_WIDGET(gtk_window);
        }

        GtkMainWindow window;
        GtkWindow* gtk_window;
        GtkWidget* content = nullptr;
        bool has_face = false;
        GtkWidget* face = nullptr;
        int built = 0;
        int released = 0;
    };

    void SetUp() override {
        // Has to be set before GTK is initialised; it keeps the accessibility bridge from being
        // loaded.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        // gtk_init_check reports a missing display by its return value, where gtk_init would end
        // the program.
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
    }

    void TearDown() override {
        // The X server's answers to the windows' requests are read and handled here, so that none is left
        // pending for the next test.
        if (GdkDisplay* display = gdk_display_get_default())
            gdk_display_sync(display);
        // FALSE means do not block: the loop ends as soon as nothing is ready to be handled.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    // The default page limit of 60 seconds is longer than the 10 seconds run_loop_until waits, so
    // it does not interfere with tests that leave it alone.
    std::unique_ptr<Subject> make_subject(guint page_time_limit_ms = 60000,
                                          guint release_after_ms = 0) const {
        return std::make_unique<Subject>(m_main_thread, page_time_limit_ms, release_after_ms);
    }

    // Runs the loop until `done` holds or a generous deadline passes; returns whether it held.
    template <class Done> static bool run_loop_until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Iterating without blocking lets the deadline be checked even when no event arrives.
        while (!done() && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
        // Asks once more, so a condition met in the last iteration still counts.
        return done();
    }

    // Runs the loop until a timer of `ms` has fired, so that every shorter timer has fired before it.
    static void run_loop_past(guint ms) {
        bool fired = false;
        g_timeout_add(
            ms,
            [](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                // Makes the timer fire once; it holds the address of a local variable that is gone
                // after the return.
                return G_SOURCE_REMOVE;
            },
            &fired);
        ASSERT_TRUE(run_loop_until([&fired] { return fired; }));
    }

    // Subjects are locals of the test bodies, so they are destroyed before this object, which they
    // were built with.
    MainThread m_main_thread;
};

TEST_F(GtkMainWindowStartupTest, AppearsOnlyOnceSetupHasRunAndThePageIsReady) {
    enum Step { build_early, hide_request, setup, page_ready, show_request };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool shown;
        int built;
    };
    // Each row gives steps, whether the window is shown at the end, and how often the page was
    // built. For {hide_request, setup, show_request} the hide means setup builds nothing, the show
    // then builds once, and the window still waits because page_ready has not come: false, 1.
    const Case cases[] = {
        {"setup alone builds the page and waits for it", {setup}, false, 1},
        {"setup, then the page", {setup, page_ready}, true, 1},
        {"the page before setup", {build_early, page_ready}, false, 1},
        {"the page, then setup", {build_early, page_ready, setup}, true, 1},
        {"a start hidden builds no page", {hide_request, setup}, false, 0},
        {"a later show of a start hidden waits for its page", {hide_request, setup, show_request}, false, 1},
        {"and appears with it", {hide_request, setup, show_request, page_ready}, true, 1},
        {"a hide while waiting for the page holds", {setup, hide_request, page_ready}, false, 1},
        {"a reloaded page does not show a hidden window",
         {setup, page_ready, hide_request, page_ready},
         false,
         1},
        {"a quick hide and show keeps the page and is at once",
         {setup, page_ready, hide_request, show_request},
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window per row, so no row depends on the one before it. The loop is not run
        // between steps, so the results come from the calls alone.
        auto subject = make_subject();
        for (const Step step : c.steps) {
            if (step == build_early)
                subject->window.build_content_early();
            else if (step == hide_request)
                ASSERT_TRUE(subject->window.hide());
            else if (step == setup)
                subject->window.finish_startup();
            else if (step == page_ready)
                subject->window.page_ready();
            else
                ASSERT_TRUE(subject->window.show());
        }
        EXPECT_EQ(subject->shown(), c.shown);
        EXPECT_EQ(subject->built, c.built);
        // Checked only for shown windows, because waiting content is kept elsewhere.
        if (c.shown) {
            EXPECT_TRUE(subject->content_in_window());
        }
    }
}

TEST_F(GtkMainWindowStartupTest, WhileTheWindowWaitsItsContentIsDrawnOffScreen) {
    // WebKit draws only a mapped view: the page can paint its first frame only if its view is mapped while
    // the window is not.
    auto subject = make_subject();
    subject->window.finish_startup();
    ASSERT_FALSE(subject->shown());
    EXPECT_TRUE(gtk_widget_get_mapped(subject->content));
    EXPECT_FALSE(subject->content_in_window());
    int width = 0;
    int height = 0;
    // GTK assigns sizes while the loop runs, so the size cannot be read straight after
    // finish_startup.
    ASSERT_TRUE(run_loop_until([&] {
        width = gtk_widget_get_allocated_width(subject->content);
        height = gtk_widget_get_allocated_height(subject->content);
        return width == 64 && height == 32;
    })) << "laid out at the window's size, found "
        << width << " x " << height;

    // Moving the content must leave it mapped in its new parent, which the last check confirms.
    subject->window.page_ready();
    EXPECT_TRUE(subject->shown());
    EXPECT_TRUE(subject->content_in_window());
    EXPECT_TRUE(gtk_widget_get_mapped(subject->content));
}

TEST_F(GtkMainWindowStartupTest, AStartHiddenTakesItsContentAtOnce) {
    // Nothing is drawn for a window nobody sees: a page built early moves into the hidden window when setup
    // ends.
    auto subject = make_subject();
    subject->window.build_content_early();
    ASSERT_TRUE(subject->window.hide());
    subject->window.finish_startup();
    EXPECT_TRUE(subject->content_in_window());
    // A widget is mapped only while its window is, so being in the hidden window means not being
    // drawn.
    EXPECT_FALSE(gtk_widget_get_mapped(subject->content));
}

TEST_F(GtkMainWindowStartupTest, WhileWaitingForThePageItCountsAsVisible) {
    // The tray's toggle reads this: a click during the wait hides the window that was about to appear.
    auto subject = make_subject();
    subject->window.finish_startup();
    ASSERT_FALSE(subject->shown());
    EXPECT_EQ(subject->window.is_visible().value(), true);
    ASSERT_TRUE(subject->window.hide());
    EXPECT_EQ(subject->window.is_visible().value(), false);
    // The page's report arrives after the hide and must not undo it.
    subject->window.page_ready();
    EXPECT_FALSE(subject->shown());
}

TEST_F(GtkMainWindowStartupTest, APageThatNeverReportsIsShownWhenItsTimeIsUp) {
    auto subject = make_subject(50);
    subject->window.finish_startup();
    // Read before the loop has run, so the 50 ms timer cannot have fired yet.
    EXPECT_FALSE(subject->shown()) << "the page still has time";
    EXPECT_TRUE(run_loop_until([&subject] { return subject->shown(); }));
}

TEST_F(GtkMainWindowStartupTest, TheTimeLimitNeverShowsAStartHidden) {
    auto subject = make_subject(20);
    subject->window.build_content_early();
    ASSERT_TRUE(subject->window.hide());
    subject->window.finish_startup();
    // 200 ms is well past the 20 ms limit, so the limit has run out while the window was hidden.
    run_loop_past(200);
    EXPECT_FALSE(subject->shown());
    // No page_ready was called, yet the window appears at once: the expired limit counts in place
    // of the report.
    ASSERT_TRUE(subject->window.show());
    EXPECT_TRUE(subject->shown());
}

TEST_F(GtkMainWindowStartupTest, AWindowHiddenPastTheDelayLetsItsPageGoAndAShowBuildsANewOne) {
    // The page limit is kept out of the way and the release delay is 50 ms, so only the delay
    // matters here.
    auto subject = make_subject(60000, 50);
    subject->window.finish_startup();
    subject->window.page_ready();
    ASSERT_TRUE(subject->shown());

    // Shown again before the delay is up: the same page, nothing let go.
    ASSERT_TRUE(subject->window.hide());
    ASSERT_TRUE(subject->window.show());
    // Outlasts the 50 ms that began with the hide. If the show had not cancelled the release, it
    // would fire here.
    run_loop_past(200);
    EXPECT_EQ(subject->released, 0);
    EXPECT_TRUE(subject->shown());

    ASSERT_TRUE(subject->window.hide());
    ASSERT_TRUE(run_loop_until([&subject] { return subject->released == 1; }));
    EXPECT_FALSE(subject->window.has_content());
    EXPECT_FALSE(subject->shown());
    EXPECT_EQ(subject->window.is_visible().value(), false);

    // The new page is drawn off screen first; the window appears with it.
    ASSERT_TRUE(subject->window.show());
    // The build happens inside show(), before the loop runs again.
    EXPECT_EQ(subject->built, 2);
    EXPECT_FALSE(subject->shown());
    EXPECT_EQ(subject->window.is_visible().value(), true);
    subject->window.page_ready();
    EXPECT_TRUE(subject->shown());
    EXPECT_TRUE(subject->content_in_window());
    // Past the delay once more: a window that is shown keeps its new page, so the count stays at
    // the one earlier release.
    run_loop_past(200);
    EXPECT_EQ(subject->released, 1);
}

TEST_F(GtkMainWindowStartupTest, AFaceStandsInAtOnceWhileTheNewPageLoadsAndGivesWayToIt) {
    auto subject = make_subject(60000, 50);
    subject->window.finish_startup();
    subject->window.page_ready();
    ASSERT_TRUE(subject->window.hide());
    ASSERT_TRUE(run_loop_until([&subject] { return subject->released == 1; }));
    subject->has_face = true;

    // Shown with the face, while the new page is drawn off screen.
    ASSERT_TRUE(subject->window.show());
    EXPECT_TRUE(subject->shown());
    ASSERT_NE(subject->face, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(subject->face), GTK_WIDGET(subject->gtk_window));
    EXPECT_FALSE(subject->content_in_window());
    // The new page is built once the face has been drawn (or after a short while at most).
    ASSERT_TRUE(run_loop_until([&subject] { return subject->built == 2; }));
    GtkWidget* face = subject->face;
    g_object_ref(face);
    subject->window.page_ready();
    EXPECT_TRUE(subject->content_in_window());
    EXPECT_EQ(gtk_widget_get_parent(face), nullptr) << "the face is gone once the page is in the window";
    g_object_unref(face);

    // Hidden while the face is up: the face goes with the window, and the page moves into the hidden window.
    ASSERT_TRUE(subject->window.hide());
    ASSERT_TRUE(run_loop_until([&subject] { return subject->released == 2; }));
    ASSERT_TRUE(subject->window.show());
    ASSERT_TRUE(run_loop_until([&subject] { return subject->built == 3; }));
    face = subject->face;
    g_object_ref(face);
    ASSERT_TRUE(subject->window.hide());
    EXPECT_EQ(gtk_widget_get_parent(face), nullptr);
    EXPECT_TRUE(subject->content_in_window());
    EXPECT_FALSE(subject->shown());
    g_object_unref(face);
}

} // namespace
} // namespace velmora::testing
