#include "TerminalPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qelhost {

TerminalPanel::TerminalPanel(bool stdoutIsTty, bool stderrIsTty) : _tty(stdoutIsTty), _errTty(stderrIsTty) {}

std::string TerminalPanel::Bar(double progress, int width) {
    if (progress < 0) return "";
    if (progress > 1) progress = 1;
    int full = static_cast<int>(std::floor(progress * width + 1e-9));
    std::string s = "[";
    for (int i = 0; i < width; ++i) s += i < full ? '#' : '-';
    s += "] " + std::to_string(static_cast<int>(std::floor(progress * 100 + 1e-9))) + "%";
    return s;
}

void TerminalPanel::ClearBlock() {
    if (!_tty || _drawnLines == 0) return;
    std::fprintf(stdout, "\033[%dF\033[J", _drawnLines);
    _drawnLines = 0;
}

void TerminalPanel::DrawBlock() {
    if (!_tty || _state == PanelState{}) return;  // nothing to show before the panel opens
    std::string bar = Bar(_state.progress);
    std::fprintf(stdout, "%s\n%s%s%s\n%s\n", _state.step.c_str(), bar.c_str(),
                 bar.empty() || _state.download.empty() ? "" : " ", _state.download.c_str(), _state.version.c_str());
    std::fflush(stdout);
    _drawnLines = 3;
}

void TerminalPanel::Show(const PanelState& state) {
    std::lock_guard lock(_mutex);
    if (state == _state && (_drawnLines > 0 || !_tty || state == PanelState{})) return;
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
    if (state.progress >= 0 && (stepChanged || tenth(state.progress) != tenth(_printed.progress)))
        std::fprintf(stdout, "progress: %s %s\n", Bar(state.progress).c_str(), state.download.c_str());
    if (state.version != _printed.version && !state.version.empty())
        std::fprintf(stdout, "version: %s\n", state.version.c_str());
    std::fflush(stdout);
    if (stepChanged || tenth(state.progress) != tenth(_printed.progress) || state.version != _printed.version)
        _printed = state;
}

void TerminalPanel::ShowBox(const std::string& text, const std::string& hint) {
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
    // stdout and stderr share the terminal: the panel moves below the log line.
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
