#include "TerminalPanel.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qelhost {

// ---------------------------------------------------------------- TransferRate

void TransferRate::Add(double seconds, int64_t done, int64_t total) {
    if (!_samples.empty() && (done < _samples.back().done || seconds < _samples.back().t)) _samples.clear();
    _total = total;
    _samples.push_back({seconds, done});
    // Keep one sample older than the window, so the span always covers it.
    while (_samples.size() > 2 && _samples[1].t <= seconds - Window) _samples.pop_front();
}

std::optional<double> TransferRate::BytesPerSecond() const {
    if (_samples.size() < 2) return std::nullopt;
    double span = _samples.back().t - _samples.front().t;
    if (span < 0.5) return std::nullopt;
    return double(_samples.back().done - _samples.front().done) / span;
}

std::string TransferRate::Text() const {
    auto rate = BytesPerSecond();
    if (!rate || _samples.empty() || _total <= 0 || _samples.back().done >= _total) return "";
    if (*rate < 1) return "0 B/s, stalled";
    return FormatRate(*rate) + ", " + FormatDuration(double(_total - _samples.back().done) / *rate) + " left";
}

std::string TransferRate::FormatRate(double r) {
    char buf[32];
    if (r >= 1024.0 * 1024.0)
        std::snprintf(buf, sizeof buf, "%.1f MB/s", r / (1024.0 * 1024.0));
    else if (r >= 1024.0)
        std::snprintf(buf, sizeof buf, "%.0f KB/s", r / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%.0f B/s", r);
    return buf;
}

std::string TransferRate::FormatDuration(double seconds) {
    long s = std::lround(std::ceil(std::max(0.0, seconds)));
    char buf[48];
    if (s < 60)
        std::snprintf(buf, sizeof buf, "%ld s", s);
    else if (s < 3600)
        std::snprintf(buf, sizeof buf, "%ld min %02ld s", s / 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld h %02ld min", s / 3600, (s % 3600) / 60);
    return buf;
}

// ---------------------------------------------------------------- TerminalPanel

namespace {

// Terminal cells of a code point: two for the wide East Asian ranges, none for
// combining marks, else one.
int CellsOf(char32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F)) return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD))
        return 2;
    return 1;
}

// Walks UTF-8 text a code point at a time (a malformed byte counts as one), giving `step`
// each one's byte offset and terminal cells; stops where `step` returns false.
template <class Step>
void ForEachCodePoint(const std::string& text, Step step) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (i + len > text.size()) len = 1;
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (!step(i, CellsOf(c))) return;
        i += len;
    }
}

}  // namespace

TerminalPanel::TerminalPanel(bool stdoutIsTty, bool stderrIsTty, int columns)
    : _tty(stdoutIsTty), _errTty(stderrIsTty), _columns(columns) {}

std::string TerminalPanel::Bar(double progress, int width) {
    if (progress < 0) return "";
    if (progress > 1) progress = 1;
    int full = static_cast<int>(std::floor(progress * width + 1e-9));
    std::string s = "[";
    for (int i = 0; i < width; ++i) s += i < full ? '#' : '-';
    s += "] " + std::to_string(static_cast<int>(std::floor(progress * 100 + 1e-9))) + "%";
    return s;
}

std::string TerminalPanel::Fit(const std::string& text, int columns) {
    int used = 0;
    size_t end = text.size();
    ForEachCodePoint(text, [&](size_t at, int cells) {
        if (used + cells > columns) {
            end = at;
            return false;
        }
        used += cells;
        return true;
    });
    return text.substr(0, end);
}

int TerminalPanel::Columns() const {
    if (_columns > 0) return _columns;
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

int TerminalPanel::Cells(const std::string& text) {
    int used = 0;
    ForEachCodePoint(text, [&](size_t, int cells) {
        used += cells;
        return true;
    });
    return used;
}

std::vector<std::string> TerminalPanel::DownloadLines(double progress, const std::string& download,
                                                      const std::string& rate, int columns) {
    const std::string speed = download.empty() ? "" : rate;  // a speed only beside a download line
    auto join = [](const std::string& a, const char* sep, const std::string& b) {
        return a.empty() ? b : b.empty() ? a : a + sep + b;
    };
    // The bar as wide as `rest` leaves room for, at most FullBar; empty when under MinBar.
    auto barBeside = [&](const std::string& rest) -> std::string {
        if (progress < 0) return "";
        const int frame = Cells(Bar(progress, 0)) + (rest.empty() ? 0 : 1);
        const int room = std::min(FullBar, columns - frame - Cells(rest));
        return room >= MinBar ? Bar(progress, room) : "";
    };
    const std::string both = join(download, "  ", speed);
    if (progress < 0 || !barBeside(both).empty()) {
        std::string one = join(barBeside(both), " ", both);
        if (Cells(one) <= columns || speed.empty()) return {one};
    }
    if (!speed.empty() && (progress < 0 || !barBeside(download).empty()))
        return {join(barBeside(download), " ", download), speed};
    std::vector<std::string> lines;
    if (progress >= 0) lines.push_back(Bar(progress, std::clamp(columns - Cells(Bar(progress, 0)), 1, FullBar)));
    if (!download.empty()) lines.push_back(download);
    if (!speed.empty()) lines.push_back(speed);
    if (lines.empty()) lines.emplace_back();
    return lines;
}

void TerminalPanel::ClearBlock() {
    if (!_tty || _drawnLines == 0) return;
    // A terminal that narrowed since the block was drawn has re-wrapped its lines.
    const int columns = Columns();
    int rows = 0;
    for (int cells : _drawnCells)
        rows += columns < _drawnColumns && cells > columns ? (cells + columns - 1) / columns : 1;
    std::fprintf(stdout, "\033[%dF\033[J", std::max(rows, _drawnLines));
    // Written before anything goes to stderr: the two streams buffer apart.
    std::fflush(stdout);
    _drawnLines = 0;
    _drawnCells.clear();
}

void TerminalPanel::DrawBlock() {
    if (!_tty || _state == PanelState{}) return;  // nothing to show before the panel opens
    // Each line kept within one row (the last column left free), so that the count of
    // rows to clear is the count of lines.
    _drawnColumns = Columns();
    const int width = std::max(1, _drawnColumns - 1);
    std::vector<std::string> lines{_state.step};
    for (auto& l : DownloadLines(_state.progress, _state.download, _rate.Text(), width)) lines.push_back(std::move(l));
    lines.push_back(_state.version);
    std::string block;
    _drawnCells.clear();
    for (const std::string& line : lines) {
        std::string fitted = Fit(line, width);
        _drawnCells.push_back(Cells(fitted));
        block += fitted + "\n";
    }
    std::fputs(block.c_str(), stdout);
    std::fflush(stdout);
    _drawnLines = int(lines.size());
}

void TerminalPanel::Show(const PanelState& state) {
    std::lock_guard lock(_mutex);
    const bool resized = _tty && _drawnLines > 0 && Columns() != _drawnColumns;
    if (!resized && state == _state && (_drawnLines > 0 || !_tty || state == PanelState{})) return;
    if (state.step != _state.step) _rate.Reset();
    _state = state;
    if (_tty) {
        ClearBlock();
        DrawBlock();
        return;
    }
    // Plain lines: one per field that changed.
    if (state.step != _printed.step && !state.step.empty()) std::fprintf(stdout, "step: %s\n", state.step.c_str());
    // Progress: once per tenth of the bar (and at the end), so a log stays readable.
    auto tenth = [](double p) { return p < 0 ? -1 : static_cast<int>(std::floor(std::min(p, 1.0) * 10 + 1e-9)); };
    bool stepChanged = state.step != _printed.step;
    if (state.progress >= 0 && (stepChanged || tenth(state.progress) != tenth(_printed.progress))) {
        std::string rate = _rate.Text();
        std::fprintf(stdout, "progress: %s %s%s%s\n", Bar(state.progress).c_str(), state.download.c_str(),
                     rate.empty() || state.download.empty() ? "" : "  ", state.download.empty() ? "" : rate.c_str());
    }
    if (state.version != _printed.version && !state.version.empty())
        std::fprintf(stdout, "version: %s\n", state.version.c_str());
    std::fflush(stdout);
    if (stepChanged || tenth(state.progress) != tenth(_printed.progress) || state.version != _printed.version)
        _printed = state;
}

void TerminalPanel::Transfer(double seconds, int64_t done, int64_t total) {
    std::lock_guard lock(_mutex);
    _rate.Add(seconds, done, total);
}

void TerminalPanel::ShowBox(const std::string& text, const std::string& hint, const std::string& cause) {
    std::lock_guard lock(_mutex);
    ClearBlock();
    std::string body;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        body += "| " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    std::fprintf(stdout, "+--- message ---\n%s+--- %s\n", body.c_str(), hint.c_str());
    if (!cause.empty()) std::fprintf(stdout, "cause: %s\n", cause.c_str());
    std::fflush(stdout);
    DrawBlock();
}

void TerminalPanel::Say(const std::string& line) {
    std::lock_guard lock(_mutex);
    ClearBlock();
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    DrawBlock();
}

void TerminalPanel::Log(const plat::LogLine& line) {
    std::lock_guard lock(_mutex);
    // stdout and stderr share the terminal: the log line goes where the panel was, and
    // the panel is drawn again below it.
    bool shared = _tty && _errTty;
    if (shared) ClearBlock();
    std::fprintf(stderr, "[%s] %s\n", plat::LogTypeName(line.type), line.message.c_str());
    std::fflush(stderr);
    if (shared) DrawBlock();
}

void TerminalPanel::Close() {
    std::lock_guard lock(_mutex);
    _drawnLines = 0;
}

}  // namespace qelhost
