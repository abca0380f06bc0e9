#pragma once

// Whether a picture of the page still shows the page as a new one would draw it, and with which digits.
//
// Once the window has been hidden for a while its page is let go; just before, the window pictures the page
// at rest (a running or paused timer's digits or an idle countdown, nothing open). On the next show the
// window shows that picture at once, with the digits of the timer's current remaining time drawn into it,
// while the new page loads and until it is drawn. The picture stays true while the page would have received
// nothing but ticks that change the remaining time alone, and while the stored settings the page starts from
// are those it had: any other event (the timer's status, target or action changing, a warning, a finished
// timer, a task, Smart Screen Off) or other settings mean the new page would look otherwise, and the window
// then waits for it as before.

#include "core/json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The three digit displays of the timer view: hours, minutes, seconds.
using FaceDigits = std::array<std::string, 3>;

// The texts the displays show for `remaining_seconds`: two digits each, the hours with as many as they need.
FaceDigits face_digits_for(std::uint64_t remaining_seconds);

// What a page's look follows beyond the timer: the record a page starts from (platform and stored settings,
// less those that only start-up reads), whether the system prefers dark colours (for the "system" theme), and
// the program's build, whose page may draw otherwise. Faces are kept across starts under this key.
Json page_face_key(const Json& startup, bool system_prefers_dark, std::string_view build);

class PageFace {
public:
    // The page was pictured showing `timer` (the timer state of its last tick) with `digits`, and started
    // from `startup` (the record handed to a page at load). A picture of another look is refused: a status
    // other than running, paused or idle, or digits that do not show `timer`'s remaining time.
    bool keep(const Json& timer, const FaceDigits& digits, Json startup);
    void forget();
    bool kept() const { return m_kept; }

    // Every event for the page while it is gone, with its payload as JSON text. A tick is only kept here
    // (the latest state is all that counts) and read when the digits are asked for, not once a second.
    void observe(std::string_view event, std::string_view payload);

    // The digits to draw now, if the picture still shows what a new page started from `startup` would draw
    // and each display keeps the number of digits it was pictured with.
    std::optional<FaceDigits> digits_now(const Json& startup) const;
    // The digits the page was pictured with.
    const FaceDigits& pictured_digits() const { return m_pictured; }

private:
    bool m_kept = false;
    Json m_timer;   // the pictured state, its remaining time left out
    Json m_startup; // what the pictured page started from
    FaceDigits m_pictured;
    std::uint64_t m_remaining = 0; // as pictured
    std::string m_latest_tick;     // the latest tick's payload since, if any
};

} // namespace velmora
