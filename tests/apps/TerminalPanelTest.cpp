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
