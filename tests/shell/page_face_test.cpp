#include "shell/page_face.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

Json timer_state(const char* status, std::uint64_t remaining, const char* target = "2027-01-03T18:28:00Z") {
    return Json{{"status", status},
                {"mode", "countdown"},
                {"action", "shutdown"},
                {"remaining_seconds", remaining},
                {"initial_seconds", 7200},
                {"target_timestamp", target},
                {"human_readable_target", nullptr},
                {"current_idle_seconds", nullptr}};
}

const Json k_startup = {{"platform", "linux"}, {"settings", {{"language", "ar"}, {"dry_run", true}}}};

TEST(PageFace, DigitsFollowTheRemainingTimeAsThePageWritesThem) {
    EXPECT_EQ(face_digits_for(0), (FaceDigits{"00", "00", "00"}));
    EXPECT_EQ(face_digits_for(7199), (FaceDigits{"01", "59", "59"}));
    EXPECT_EQ(face_digits_for(100 * 3600 + 61), (FaceDigits{"100", "01", "01"}));
}

TEST(PageFace, TicksThatOnlyCountDownKeepThePictureAndMoveItsDigits) {
    PageFace face;
    ASSERT_TRUE(face.keep(timer_state("running", 3725), face_digits_for(3725), k_startup));
    face.observe("timer-tick", to_compact_json(timer_state("running", 3600)));
    EXPECT_EQ(face.digits_now(k_startup), (FaceDigits{"01", "00", "00"}));
    EXPECT_EQ(face.pictured_digits(), (FaceDigits{"01", "02", "05"}));
}

TEST(PageFace, AnythingElseTheNewPageWouldShowOtherwiseDropsThePicture) {
    const Json other_settings = {{"platform", "linux"},
                                 {"settings", {{"language", "en"}, {"dry_run", true}}}};
    struct Case {
        const char* what;
        std::string event;
        std::string payload;
        Json startup = k_startup;
    };
    const Case cases[] = {
        {"paused from the tray", "timer-tick", to_compact_json(timer_state("paused", 3600))},
        {"postponed", "timer-tick", to_compact_json(timer_state("running", 4200, "2027-01-03T18:38:00Z"))},
        {"the last warning", "timer-warning", "60"},
        {"finished", "timer-finished", "\"shutdown\""},
        {"Smart Screen Off", "screen-off-lock-changed", "true"},
        {"a tick the picture cannot read", "timer-tick", "{\"status\":"},
        {"other stored settings", "timer-tick", to_compact_json(timer_state("running", 3600)),
         other_settings},
        // The hours gain a digit: the pictures of the digits have no place for it.
        {"more hour digits", "timer-tick", to_compact_json(timer_state("running", 100 * 3600))},
    };
    for (const auto& c : cases) {
        PageFace face;
        ASSERT_TRUE(face.keep(timer_state("running", 3725), face_digits_for(3725), k_startup));
        face.observe(c.event, c.payload);
        EXPECT_EQ(face.digits_now(c.startup), std::nullopt) << c.what;
    }
}

TEST(PageFace, AnIdleTimerIsShownByItsRemainingTimeAlone) {
    PageFace face;
    Json idle = timer_state("idle", 0);
    idle["target_timestamp"] = nullptr;
    ASSERT_TRUE(face.keep(idle, face_digits_for(0), k_startup));
    // Another start's idle timer: what a cancelled timer left in it does not show.
    idle["action"] = "restart";
    idle["initial_seconds"] = 0;
    face.observe("timer-tick", to_compact_json(idle));
    EXPECT_EQ(face.digits_now(k_startup), face_digits_for(0));
    face.observe("timer-tick", to_compact_json(timer_state("running", 600)));
    EXPECT_EQ(face.digits_now(k_startup), std::nullopt);
}

TEST(PageFace, OnlyARunningPausedOrIdleTimerShownWithItsOwnDigitsIsKept) {
    PageFace face;
    EXPECT_TRUE(face.keep(timer_state("idle", 600), face_digits_for(600), k_startup));
    EXPECT_FALSE(face.keep(timer_state("completed", 0), face_digits_for(0), k_startup));
    EXPECT_FALSE(face.keep(timer_state("running", 3725), face_digits_for(3724), k_startup))
        << "digits of another moment than the state's";
    EXPECT_FALSE(face.keep(Json::array(), face_digits_for(0), k_startup));
    EXPECT_FALSE(face.kept());
    ASSERT_TRUE(face.keep(timer_state("paused", 3725), face_digits_for(3725), k_startup));
    EXPECT_EQ(face.digits_now(k_startup), face_digits_for(3725));
    face.forget();
    EXPECT_EQ(face.digits_now(k_startup), std::nullopt);
}

TEST(PageFace, ItsKeyLeavesOutWhatOnlyStartUpReads) {
    const auto startup = [](bool minimized, const char* language) {
        return Json{{"platform", "linux"},
                    {"settings",
                     {{"run_minimized", minimized}, {"application_startup", true}, {"language", language}}}};
    };
    EXPECT_EQ(page_face_key(startup(true, "ar"), false, "b1"),
              page_face_key(startup(false, "ar"), false, "b1"));
    EXPECT_NE(page_face_key(startup(true, "ar"), false, "b1"),
              page_face_key(startup(true, "en"), false, "b1"));
    EXPECT_NE(page_face_key(startup(true, "ar"), false, "b1"),
              page_face_key(startup(true, "ar"), true, "b1"));
    EXPECT_NE(page_face_key(startup(true, "ar"), false, "b1"),
              page_face_key(startup(true, "ar"), false, "b2"));
}

} // namespace
} // namespace velmora::testing
