#include "fakes/fake_window_thread.h"
#include "fakes/test_app.h"
#include "shell/command_table.h"
#include "shell/page_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using Delivered = std::vector<std::pair<std::string, std::string>>;

// The smallest script that begin_load() accepts: it needs the marker comment to know where the
// record goes.
constexpr std::string_view k_bridge = "const handed = /* velmora:startup */ null;";

// One host as both windows use it: the page's calls and events over the App's command table, with the
// window's thread run by the test.
class PageProtocolTest : public ::testing::Test {
protected:
    struct Answered {
        Json id;
        Result<Json> outcome;
    };

    TestApp t;
    // The order of these members matters: each one refers to some declared above it, and calls
    // refers to nearly all of them.
    CommandTable table{t.app};
    CommandQueue queue;
    // Posted jobs stay here until the test calls run_pending(), so a test can look at the state
    // before and after the window's thread acts.
    FakeWindowThread window_thread;
    Delivered delivered;
    PageEvents events{window_thread.poster(), [this](const std::string& event, const std::string& payload) {
                          delivered.emplace_back(event, payload);
                      }};
    int ready_reports = 0;
    std::vector<PageTheme> themes;
    // Counts the keys handed out, which makes them predictable: "key1", "key2" and so on.
    int keys_made = 0;
    PageCalls calls{
        table,
        queue,
        t.window,
        events,
        window_thread.poster(),
        PageReports{[this] { ++ready_reports; }, [this](PageTheme theme) { themes.push_back(theme); }},
        [this] { return "key" + std::to_string(++keys_made); }};

    // Stops the queue while every member still exists. Calls and events are declared after the
    // queue and would otherwise be destroyed before it.
    void TearDown() override { queue.stop(); }

    // A load of the page: the key it was handed.
    std::string load() {
        auto source = calls.begin_load(k_bridge, Json{{"platform", "windows"}});
        EXPECT_TRUE(source) << source.error();
        // Relies on one key being made per load, so the counter names the newest one.
        return "key" + std::to_string(keys_made);
    }

    // Sends one message and returns its answer once the window's thread has run it.
    Answered call(const std::string& message, bool own_page = true) {
        std::optional<Answered> answered;
        calls.receive(message, own_page, [&answered](const Json& id, const Result<Json>& outcome) {
            answered = Answered{id, outcome};
        });
        // A message answered inside receive() skips this loop. A command's answer is posted from
        // the queue, so it needs a wait and then a run of the window's jobs.
        while (!answered) {
            EXPECT_TRUE(window_thread.wait_for_job()) << "no answer came for " << message;
            // Nothing to run means that the wait gave up. Leaving here ends the test with a
            // failure instead of a hang.
            if (window_thread.run_pending() == 0)
                break;
        }
        return answered.value_or(Answered{Json(), make_error("no answer")});
    }

    // Builds a command message as the page would send it. The id matters only to tests that
    // compare it, hence the default.
    static std::string command(const std::string& key, const std::string& name, const Json& args,
                               int id = 7) {
        return to_compact_json(Json{{"id", id}, {"key", key}, {"invoke", name}, {"args", args}});
    }
};

TEST_F(PageProtocolTest, ACommandFromTheOwnPageRunsOnTheQueueAndItsAnswerCarriesTheCallsId) {
    const std::string key = load();
    const Answered started =
        call(command(key, "start_countdown", Json{{"seconds", 90}, {"action", "sleep"}}, 41));
    ASSERT_TRUE(started.outcome) << started.outcome.error();
    EXPECT_EQ(started.id, Json(41));
    EXPECT_EQ(started.outcome->at("status"), "running");
    // Read after the answer has arrived, so the command's effect has to be in place before its
    // answer is sent.
    EXPECT_EQ(t.app.timer().snapshot().status, TimerStatus::running);

    // A command's own refusal reaches the page as its text.
    const Answered refused =
        call(command(key, "start_countdown", Json{{"seconds", -5}, {"action", "sleep"}}));
    ASSERT_FALSE(refused.outcome);
    // The message was well formed and its key valid, so this refusal comes from the command itself
    // and names the field at fault.
    EXPECT_THAT(refused.outcome.error(), ::testing::HasSubstr("seconds"));
}

TEST_F(PageProtocolTest, CallsFromAnywhereButTheLoadedPageWithItsKeyAreRefusedBeforeAnyCommandRuns) {
    const auto start = [](const Json& key) {
        Json message{
            {"id", 3}, {"invoke", "start_countdown"}, {"args", {{"seconds", 60}, {"action", "lock"}}}};
        // A null key leaves the member out altogether, which is how the case without a key is
        // built. A number goes in as it is, for the case with the wrong type.
        if (!key.is_null())
            message["key"] = key;
        return to_compact_json(message);
    };
    struct Case {
        const char* name;
        bool load_first;
        bool end_page;
        std::string message;
        bool own_page;
        std::string_view error;
    };
    // Keys are made in order: the first load of each case gets "key1".
    const Case cases[] = {
        {"before any page loaded", false, false, start("key1"), true, k_call_refused},
        {"another document", true, false, start("key1"), false, k_call_refused},
        {"without the key", true, false, start(Json()), true, k_call_refused},
        {"with another key", true, false, start("key2"), true, k_call_refused},
        {"a key of the wrong type", true, false, start(1), true, k_call_refused},
        {"after the page went", true, true, start("key1"), true, k_call_refused},
        {"not JSON", true, false, "start_countdown(60)", true, k_call_malformed},
        {"not an object", true, false, R"(["invoke","start_countdown"])", true, k_call_malformed},
        {"neither a command nor a window operation", true, false, R"({"key":"key1","id":3})", true,
         k_call_malformed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Everything is built anew for each case, so the key counter starts at 1 again and a timer
        // started by one case could not hide in the next.
        TestApp fresh;
        CommandTable commands(fresh.app);
        CommandQueue fresh_queue;
        FakeWindowThread thread;
        Delivered seen;
        PageEvents page_events(thread.poster(),
                               [&seen](const std::string& event, const std::string& payload) {
                                   seen.emplace_back(event, payload);
                               });
        int keys = 0;
        PageCalls page(commands, fresh_queue, fresh.window, page_events, thread.poster(), {},
                       [&keys] { return "key" + std::to_string(++keys); });
        if (c.load_first) {
            ASSERT_TRUE(page.begin_load(k_bridge, Json::object()));
        }
        if (c.end_page)
            page.end_page();
        // Leaves one event on hold before the call. Had the refused call counted as the page's
        // first, this event would turn up in seen.
        page_events.emit("timer-tick", Json{{"status", "idle"}});
        thread.run_pending();

        std::optional<Result<Json>> outcome;
        page.receive(c.message, c.own_page,
                     [&outcome](const Json&, const Result<Json>& result) { outcome = result; });
        thread.run_pending();
        // With the queue stopped, no command can still be changing the timer when it is read
        // below.
        fresh_queue.stop();
        ASSERT_TRUE(outcome.has_value()) << "a refusal is answered at once";
        ASSERT_FALSE(*outcome);
        EXPECT_EQ(outcome->error(), c.error);
        EXPECT_EQ(fresh.app.timer().snapshot().status, TimerStatus::idle);
        EXPECT_TRUE(seen.empty()) << "a refused call does not make the page a listener";
    }
}

TEST_F(PageProtocolTest, EachLoadWritesItsRecordAndANewKeyIntoTheBridgeAndRetiresTheOldKey) {
    auto source =
        calls.begin_load(k_bridge, Json{{"platform", "windows"}, {"settings", {{"language", "ar"}}}});
    ASSERT_TRUE(source) << source.error();
    EXPECT_THAT(*source, ::testing::HasSubstr(R"("platform":"windows")"));
    EXPECT_THAT(*source, ::testing::HasSubstr(R"("key":"key1")"));

    ASSERT_TRUE(calls.begin_load(k_bridge, Json::object()));
    // The second load has made "key2", so the first page's key is refused although its message is
    // otherwise valid.
    EXPECT_EQ(call(command("key1", "get_timer_state", Json())).outcome.error(), k_call_refused);
    EXPECT_TRUE(call(command("key2", "get_timer_state", Json())).outcome);

    EXPECT_FALSE(calls.begin_load("a bridge without its marker", Json::object()));
}

TEST_F(PageProtocolTest, EventsWaitUntilThePageListensAndThenComeInOrderWithTheLatestOfEachName) {
    events.emit("timer-tick", Json{{"remaining_seconds", 3}});
    events.emit("open-settings", Json());
    events.emit("timer-tick", Json{{"remaining_seconds", 2}});
    window_thread.run_pending();
    EXPECT_TRUE(delivered.empty()) << "no page listens yet";

    const std::string key = load();
    events.emit("screen-off-lock-changed", true);
    window_thread.run_pending();
    EXPECT_TRUE(delivered.empty()) << "a loading page has no listeners yet";

    // The page's first call says its listeners are in place.
    ASSERT_TRUE(call(command(key, "get_timer_state", Json())).outcome);
    EXPECT_THAT(delivered,
                ElementsAre(std::pair<std::string, std::string>{"open-settings", "null"},
                            std::pair<std::string, std::string>{"timer-tick", R"({"remaining_seconds":2})"},
                            std::pair<std::string, std::string>{"screen-off-lock-changed", "true"}));

    // While it listens, each event goes straight on, on the window's thread.
    delivered.clear();
    events.emit("timer-tick", Json{{"remaining_seconds", 1}});
    EXPECT_TRUE(delivered.empty()) << "delivered on the window's thread, not the emitter's";
    window_thread.run_pending();
    EXPECT_THAT(delivered,
                ElementsAre(std::pair<std::string, std::string>{"timer-tick", R"({"remaining_seconds":1})"}));

    // A reload and a page that goes hold events again until the next page calls.
    for (const bool reload : {true, false}) {
        delivered.clear();
        if (reload)
            load();
        else
            calls.end_page();
        events.emit("open-settings", Json());
        window_thread.run_pending();
        EXPECT_TRUE(delivered.empty());
    }
    const std::string next = load();
    ASSERT_TRUE(call(command(next, "get_settings", Json())).outcome);
    EXPECT_THAT(delivered, ElementsAre(std::pair<std::string, std::string>{"open-settings", "null"}));

    // A page paused with its hidden window takes nothing until it resumes, and then the latest of each.
    delivered.clear();
    events.pause();
    events.emit("timer-tick", Json{{"remaining_seconds", 9}});
    events.emit("timer-tick", Json{{"remaining_seconds", 8}});
    window_thread.run_pending();
    EXPECT_TRUE(delivered.empty());
    events.resume();
    EXPECT_THAT(delivered,
                ElementsAre(std::pair<std::string, std::string>{"timer-tick", R"({"remaining_seconds":8})"}));

    // An observer sees every event as it comes, the held ones too, once each.
    Delivered observed;
    events.observe_all([&observed](const std::string& event, const std::string& payload) {
        observed.emplace_back(event, payload);
    });
    events.pause();
    events.emit("timer-tick", Json{{"remaining_seconds", 7}});
    events.emit("timer-tick", Json{{"remaining_seconds", 6}});
    window_thread.run_pending();
    events.resume();
    EXPECT_THAT(observed,
                ElementsAre(std::pair<std::string, std::string>{"timer-tick", R"({"remaining_seconds":7})"},
                            std::pair<std::string, std::string>{"timer-tick", R"({"remaining_seconds":6})"}));
}

TEST_F(PageProtocolTest, WindowOperationsActOnTheWindowAndReportThePagesStateAtOnce) {
    const std::string key = load();
    // Calls receive() directly instead of the fixture's call(), because running the window's jobs
    // would hide an answer that came late.
    const auto operation = [&](Json message) {
        message["key"] = key;
        std::optional<Result<Json>> outcome;
        calls.receive(to_compact_json(message), true,
                      [&outcome](const Json&, const Result<Json>& result) { outcome = result; });
        EXPECT_TRUE(outcome.has_value()) << "answered on the window's thread without a round trip";
        return outcome.value_or(make_error("no answer"));
    };
    EXPECT_TRUE(operation({{"window", "minimize"}}));
    EXPECT_TRUE(operation({{"window", "start_drag"}}));
    t.window.fail("close", "the window is gone");
    // The window's own error text reaches the page unchanged, and the failed close() is still
    // recorded among the calls below.
    EXPECT_EQ(operation({{"window", "close"}}).error(), "the window is gone");
    EXPECT_THAT(t.window.calls(), ElementsAre("minimize()", "start_drag()", "close()"));

    EXPECT_TRUE(operation({{"window", "page_ready"}}));
    EXPECT_EQ(ready_reports, 1);
    EXPECT_TRUE(operation({{"window", "background"}, {"theme", "dark"}}));
    EXPECT_EQ(operation({{"window", "background"}, {"theme", "sepia"}}).error(), R"(unknown theme "sepia")");
    // The unknown theme was refused without a report, so dark is the only entry.
    EXPECT_THAT(themes, ElementsAre(PageTheme::dark));
    EXPECT_EQ(operation({{"window", "maximize"}}).error(), "unknown window operation maximize");
}

TEST(WebMessages, AnswersAndEventsAreJsonThePageReadsBackAsSent) {
    const Json state = Json::parse(R"({"status":"running","mode":"countdown","remaining_seconds":5})");
    // The members are expected in the order they were parsed, with status before mode, so the
    // comparison can be made on the text.
    EXPECT_EQ(web_message_answer(Json(4), state),
              R"({"id":4,"ok":{"status":"running","mode":"countdown","remaining_seconds":5}})");
    // A missing id and an empty result are both written out as null, so the answer keeps its two
    // members.
    EXPECT_EQ(web_message_answer(Json(), Json()), R"({"id":null,"ok":null})");
    // An error text that is not UTF-8 still reaches the page as text.
    const auto failed = parse_json_strict(web_message_answer(Json(9), make_error("bad \xff byte")));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->at("id"), 9);
    // The stray byte 0xff is replaced by U+FFFD, which is EF BF BD in UTF-8, and the text around
    // it is kept.
    EXPECT_EQ(failed->at("error"), "bad \xef\xbf\xbd byte");

    const auto event = parse_json_strict(web_message_event("timer-\"tick\"", R"({"a":[1,2]})"));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->at("event"), "timer-\"tick\"");
    // The payload is handed over as JSON text and goes in unquoted: it reads back as an object,
    // whereas the event's name is escaped as a string.
    EXPECT_EQ(event->at("payload"), Json::parse(R"({"a":[1,2]})"));
}

} // namespace
} // namespace velmora::testing
