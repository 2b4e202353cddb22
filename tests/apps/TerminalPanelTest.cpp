// The terminal panel's arithmetic: speed and time left from progress samples, and
// lines cut to the terminal's width.
#include <gtest/gtest.h>

#include "TerminalPanel.h"

using qelhost::TerminalPanel;
using qelhost::TransferRate;

TEST(TransferRate, SpeedAndTimeLeftFollowTheLastSeconds) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, int64_t>> samples;  // seconds, bytes done
        int64_t total;
        std::string text;
    };
    const int64_t MB = 1024 * 1024;
    const Case cases[] = {
        {"one sample says nothing", {{0, 0}}, 10 * MB, ""},
        {"under half a second says nothing", {{0, 0}, {0.3, MB}}, 10 * MB, ""},
        {"steady 1 MB/s", {{0, 0}, {1, MB}, {2, 2 * MB}}, 10 * MB, "1.0 MB/s, 8 s left"},
        {"slow start forgotten after the window", {{0, 0}, {5, 10 * 1024}, {6, 10 * 1024 + MB}, {9, 10 * 1024 + 4 * MB}},
         20 * MB, "1.0 MB/s, 16 s left"},
        {"stall shows at once", {{0, 0}, {1, MB}, {5, MB}, {8, MB}}, 10 * MB, "0 B/s, stalled"},
        {"complete says nothing", {{0, 0}, {1, 10 * MB}}, 10 * MB, ""},
        {"restart from zero starts anew", {{0, 0}, {1, 5 * MB}, {2, 0}, {2.2, 1024}}, 10 * MB, ""},
        {"kilobytes and minutes", {{0, 0}, {1, 512 * 1024}}, 100 * MB, "512 KB/s, 3 min 19 s left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TransferRate r;
        for (auto [t, done] : c.samples) r.Add(t, done, c.total);
        EXPECT_EQ(r.Text(), c.text);
    }
    EXPECT_EQ(TransferRate::FormatDuration(3725), "1 h 02 min");
    EXPECT_EQ(TransferRate::FormatRate(100), "100 B/s");
}

TEST(TerminalPanel, FitCutsAtTheTerminalsCellsNotItsBytes) {
    struct Case {
        std::string text;
        int columns;
        std::string fitted;
    };
    const Case cases[] = {
        {"Downloading resources...", 11, "Downloading"},
        {"short", 40, "short"},
        {"正在下载资源", 5, "正在"},  // two cells a character: never half of one
        {"正在下载资源", 12, "正在下载资源"},
        {"Kaynaklar indiriliyor", 9, "Kaynaklar"},
        {"تنزيل الموارد", 5, "تنزيل"},
        {"", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TerminalPanel::Fit(c.text, c.columns), c.fitted) << c.text;
}

// The bar gives way first; the panel's own download line is never cut; the speed
// moves to a line of its own only when the bar would fall under its least width.
TEST(TerminalPanel, DownloadLinesShrinkTheBarBeforeAnythingElse) {
    const std::string dl = "3/10[1.5MB/10.0MB]";  // 18 cells
    const std::string rate = "850 KB/s, 5 s left";  // 18 cells
    struct Case {
        const char* what;
        double progress;
        std::string download, rate;
        int columns;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"wide: the whole bar", 0.5, dl, rate, 100,
         {"[###############---------------] 50% " + dl + "  " + rate}},
        // 70 - 6 ("[] 50%") - 1 - 38 = 25 cells of bar.
        {"a little narrower: the bar shrinks", 0.5, dl, rate, 70,
         {"[############-------------] 50% " + dl + "  " + rate}},
        // 39 columns: no room for 8 cells beside both; beside the download line 39 - 7 - 18 = 14.
        {"40 columns: the speed on its own line", 0.5, dl, rate, 39, {"[#######-------] 50% " + dl, rate}},
        {"too narrow for a bar beside the download line", 0.5, dl, rate, 30,
         {"[############------------] 50%", dl, rate}},  // 30 - 6 = 24 cells
        {"no speed yet", 0.5, dl, "", 39, {"[#######-------] 50% " + dl}},
        {"no bar", -1, dl, rate, 39, {dl + "  " + rate}},
        {"no download line: no speed", 0.0, "", rate, 39, {"[------------------------------] 0%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TerminalPanel::DownloadLines(c.progress, c.download, c.rate, c.columns), c.lines);
        for (const auto& l : TerminalPanel::DownloadLines(c.progress, c.download, c.rate, c.columns))
            EXPECT_LE(TerminalPanel::Cells(l), c.columns) << l;
    }
}
