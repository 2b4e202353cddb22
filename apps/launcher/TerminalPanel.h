// The start panel and its message boxes in the terminal: redrawn in place on a
// terminal, one plain line per change otherwise. Log lines go to stderr.
#pragma once
#include <mutex>
#include <string>

#include "platform/core/Log.h"

namespace qelhost {

struct PanelState {
    std::string step;      // the step text
    double progress = -1;  // 0..1; negative: no bar
    std::string download;  // "{0}/{1}[{2}MB/{3}MB]"
    std::string version;   // the version line
    bool operator==(const PanelState&) const = default;
};

class TerminalPanel {
public:
    TerminalPanel(bool stdoutIsTty, bool stderrIsTty);
    void Show(const PanelState& state);
    void ShowBox(const std::string& text, const std::string& hint);
    void Say(const std::string& line);  // a line of the host's own on stdout
    void Log(const plat::LogLine& line);
    // Leaves the panel where it is (the next output starts below it).
    void Close();

    static std::string Bar(double progress, int width = 30);

private:
    void ClearBlock();
    void DrawBlock();
    std::mutex _mutex;
    bool _tty, _errTty;
    PanelState _state, _printed;
    int _drawnLines = 0;
};

}  // namespace qelhost
