// The start panel and its message boxes in the terminal. On a terminal the panel is a
// block of lines kept at the bottom and redrawn in place; everything else (the host's
// lines, boxes, and log lines on stderr when stderr is the same terminal) is written
// above it and scrolls. Without a terminal: one plain line per change. Log lines go
// to stderr.
//
// Threads: every method may be called from any thread (log lines come from the HTTP
// threads); one mutex orders the writes to both streams.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Log.h"

namespace qelhost {

struct PanelState {
    std::string step;      // the step text
    double progress = -1;  // 0..1; negative: no bar
    std::string download;  // "{0}/{1}[{2}MB/{3}MB]"
    std::string version;   // the version line
    bool operator==(const PanelState&) const = default;
};

// Speed and time left of a download from samples of the bytes done, over the last
// few seconds (a stall shows at once; one burst does not promise a fast end).
class TransferRate {
public:
    // `seconds`: a steady clock; `done`/`total`: bytes. A smaller `done` starts anew.
    void Add(double seconds, int64_t done, int64_t total);
    void Reset() { _samples.clear(); }
    // Bytes per second; nothing until the samples span half a second.
    std::optional<double> BytesPerSecond() const;
    // "1.2 MB/s, 5 s left", "0 B/s, stalled", or empty when there is nothing to say yet
    // or the download is complete.
    std::string Text() const;

    static std::string FormatRate(double bytesPerSecond);  // "850 KB/s", "1.2 MB/s"
    static std::string FormatDuration(double seconds);     // "5 s", "2 min 05 s", "1 h 02 min"

private:
    static constexpr double Window = 3.0;
    struct Sample {
        double t;
        int64_t done;
    };
    std::deque<Sample> _samples;
    int64_t _total = 0;
};

class TerminalPanel {
public:
    // `columns`: the terminal's width; 0 asks the terminal on stdout at each redraw.
    TerminalPanel(bool stdoutIsTty, bool stderrIsTty, int columns = 0);
    void Show(const PanelState& state);
    // The bytes of the running download (from its progress events), for speed and time left.
    void Transfer(double seconds, int64_t done, int64_t total);
    // A box: its text, the host's hint, and the line that says what really failed (if known).
    void ShowBox(const std::string& text, const std::string& hint, const std::string& cause = "");
    void Say(const std::string& line);  // a line of the host's own on stdout
    void Log(const plat::LogLine& line);
    // Leaves the panel where it is (the next output starts below it).
    void Close();

    static std::string Bar(double progress, int width = 30);
    // `text` cut to at most `columns` terminal cells (wide characters count two).
    static std::string Fit(const std::string& text, int columns);
    // Terminal cells of `text`.
    static int Cells(const std::string& text);
    // The bar, the download line and the speed within `columns` cells a line: on one
    // line while the bar keeps at least MinBar cells (it shrinks first), else the speed
    // on a line of its own, else each on its own. The download line is never cut.
    static std::vector<std::string> DownloadLines(double progress, const std::string& download,
                                                  const std::string& rate, int columns);
    static constexpr int FullBar = 30, MinBar = 8;

private:
    void ClearBlock();
    void DrawBlock();
    int Columns() const;
    std::mutex _mutex;
    bool _tty, _errTty;
    int _columns;
    PanelState _state, _printed;
    TransferRate _rate;
    int _drawnLines = 0;
    // What the block on the screen holds: its lines' cells and the width they were drawn
    // in, so that after the terminal narrows (and re-wraps them) every row is cleared.
    std::vector<int> _drawnCells;
    int _drawnColumns = 0;
};

}  // namespace qelhost
