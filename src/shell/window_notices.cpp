/*
 * Supplies the title and body for the notice about a missing WebView2 runtime. The match on "en"
 * is exact, so "EN" or an empty string gets the Arabic text. Both bodies end by asking about the
 * download page.
 */
#include "shell/window_notices.h"

namespace velmora {

WindowNotice missing_runtime_notice(std::string_view language) {
    if (language == "en") {
        return {
            "Velmora",
            "Velmora's window needs the Microsoft Edge WebView2 Runtime, which is not installed or does not "
            "start on this computer.\n\nTimers, scheduled tasks and the tray icon keep working.\n\nOpen the "
            "WebView2 Runtime download page?"};
    }
    return {
        "فيلمورا",
        "تحتاج نافذة فيلمورا إلى Microsoft Edge WebView2 Runtime، وهو غير مثبت على هذا الجهاز أو لا "
        "يعمل عليه.\n\nتبقى المؤقتات والمهام المجدولة وأيقونة شريط المهام تعمل.\n\nهل تريد فتح صفحة تنزيل "
        "WebView2 Runtime؟"};
}

} // namespace velmora
