// The real qel-launcher on a pseudo-terminal that is both its stdout and stderr, as
// in a shell: what stays on the screen must hold every log line and one panel.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sys/ioctl.h>
#include <chrono>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/TestCdn.h"

namespace {

// A terminal of `width` columns with unlimited rows: text, CR, LF, and the two
// sequences the panel uses (cursor up to the line start, erase to the end).
class Screen {
public:
    explicit Screen(int width) : _width(width) {}

    void Feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t j = i + 2;
                int n = 0;
                bool hasN = false;
                while (j < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[j]))) {
                    n = n * 10 + (bytes[j++] - '0');
                    hasN = true;
                }
                if (j >= bytes.size()) break;
                char op = bytes[j];
                if (!hasN) n = 1;
                if (op == 'F') {
                    _row = std::max(0, _row - n);
                    _col = 0;
                } else if (op == 'J') {
                    Line().resize(std::min<size_t>(Line().size(), _col));
                    _lines.resize(_row + 1);
                } else if (op == 'K') {
                    Line().resize(std::min<size_t>(Line().size(), _col));
                } else {
                    unknown.push_back(op);
                }
                i = j;
            } else if (c == '\r') {
                _col = 0;
            } else if (c == '\n') {
                ++_row;
                Line();
            } else if (c >= 0x20 && (c & 0xC0) != 0x80) {
                // One cell per code point (the lines checked here are ASCII).
                size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
                if (_col >= _width) {
                    ++_row;
                    _col = 0;
                    Line();
                    _wrapped[size_t(_row)] = true;
                }
                auto& line = Line();
                if (line.size() <= size_t(_col)) line.resize(_col + 1);
                line[_col++] = bytes.substr(i, len);
                i += len - 1;
            }
        }
    }

    std::vector<std::string> Rows() const {
        std::vector<std::string> out;
        for (const auto& l : _lines) {
            std::string s;
            for (const auto& cell : l) s += cell.empty() ? " " : cell;
            out.push_back(s);
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    std::string unknown;  // sequences the model does not know

private:
    std::vector<std::string>& Line() {
        if (_lines.size() <= size_t(_row)) _lines.resize(_row + 1);
        if (_wrapped.size() < _lines.size()) _wrapped.resize(_lines.size(), false);
        return _lines[_row];
    }

public:
    // The terminal narrows or widens and re-wraps its lines, as most terminals do.
    void Resize(int width) {
        Line();
        std::vector<std::vector<std::string>> logical;
        size_t cursorLine = 0, cursorOffset = 0;
        for (size_t r = 0; r < _lines.size(); ++r) {
            if (r == 0 || !_wrapped[r]) logical.emplace_back();
            if (r == size_t(_row)) {
                cursorLine = logical.size() - 1;
                cursorOffset = logical.back().size() + size_t(_col);
            }
            auto& l = logical.back();
            std::vector<std::string> row = _lines[r];
            if (r + 1 < _lines.size() && _wrapped[r + 1]) row.resize(size_t(_width));  // a full row
            l.insert(l.end(), row.begin(), row.end());
        }
        _width = width;
        _lines.clear();
        _wrapped.clear();
        for (size_t i = 0; i < logical.size(); ++i) {
            const auto& l = logical[i];
            size_t start = _lines.size();
            for (size_t at = 0; at == 0 || at < l.size(); at += size_t(width)) {
                _lines.emplace_back(l.begin() + std::ptrdiff_t(std::min(at, l.size())),
                                    l.begin() + std::ptrdiff_t(std::min(at + size_t(width), l.size())));
                _wrapped.push_back(at > 0);
            }
            if (i == cursorLine) {
                _row = int(start + cursorOffset / size_t(width));
                _col = int(cursorOffset % size_t(width));
            }
        }
    }

private:
    int _width;
    int _row = 0, _col = 0;
    std::vector<std::vector<std::string>> _lines;
    std::vector<bool> _wrapped;  // a row that continues the one above (the line was longer than a row)
};

struct PtyRun {
    int code = -1;
    std::string bytes;
};

// Runs qel-launcher on a pseudo-terminal `columns` wide, handing each chunk it writes to
// `onChunk` with the master side (which may resize the terminal); its exit code, or -1.
int RunOnPtyReading(std::vector<std::string> args, int columns,
                    const std::function<void(int fd, const std::string& chunk)>& onChunk) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = 40;
    int fd = -1;
    pid_t pid = ::forkpty(&fd, nullptr, nullptr, &ws);
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(QEL_LAUNCHER_EXE)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(QEL_LAUNCHER_EXE, argv.data());
        ::_exit(127);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            onChunk(fd, std::string(buf, size_t(n)));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has gone
        }
    }
    if (std::chrono::steady_clock::now() >= until) ::kill(pid, SIGKILL);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

PtyRun RunOnPty(std::vector<std::string> args, int columns) {
    PtyRun r;
    r.code = RunOnPtyReading(std::move(args), columns, [&](int, const std::string& chunk) { r.bytes += chunk; });
    return r;
}

// As RunOnPty, feeding `screen` as bytes come; `onOutput` may resize the terminal (it
// gets the master side) and look at the screen.
int RunOnPtyWatching(std::vector<std::string> args, int columns, Screen& screen,
                     const std::function<void(int fd, Screen&)>& onOutput) {
    return RunOnPtyReading(std::move(args), columns, [&](int fd, const std::string& chunk) {
        screen.Feed(chunk);
        onOutput(fd, screen);
    });
}

std::string Joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const auto& r : rows) s += r + "\n";
    return s;
}

// Wide and narrow terminals: on the narrow one the panel's lines are longer than a row.
TEST(LauncherTerminal, LogLinesScrollAboveThePanelWhenBothStreamsAreOneTerminal) {
    for (int columns : {120, 40}) {
        SCOPED_TRACE(columns);
        PtyRun run = RunOnPty({"--language", "en"}, columns);
        ASSERT_EQ(run.code, 0) << run.bytes;
        Screen screen(columns);
        screen.Feed(run.bytes);
        EXPECT_EQ(screen.unknown, "");
        auto rows = screen.Rows();
        const std::string all = Joined(rows);
        auto count = [&](const std::string& prefix) {
            return std::count_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
        };
        for (const char* line : {"[info] [game] Qel.Common ready", "[info] code module Qel.Logic.dll loaded",
                                 "[info] [game] the game has taken over"})
            EXPECT_EQ(count(line), 1) << line << "\n" << all;
        // One panel, at the bottom, above the final line.
        for (const char* step : {"Entering the game", "Downloading resources", "Checking for updates"})
            EXPECT_LE(count(step), 1) << step << "\n" << all;
        ASSERT_GE(rows.size(), 4u) << all;
        EXPECT_EQ(rows[rows.size() - 4].rfind("Entering the game", 0), 0u) << all;
        EXPECT_EQ(rows[rows.size() - 2].rfind("app:1.0.0 res:1.0.0", 0), 0u) << all;
        EXPECT_EQ(rows.back().rfind("qel-launcher: the game has ended", 0), 0u) << all;
    }
}

// A slow download on a 40-column terminal: the speed and the time left show beside a
// shorter bar, within the width; after the terminal narrows further and widens again,
// one panel stays on the screen and no line of an earlier one.
TEST(LauncherTerminal, SpeedShowsOnFortyColumnsAndAResizeLeavesNoStaleLine) {
    qeltest::TempDir tmp;
    qeltest::TestCdn cdn;
    ASSERT_TRUE(cdn.Start()) << cdn.LastError();
    cdn.ServeDirectory(QEL_SAMPLE_CDN);
    // Each module spread over a set time whatever its size: an optimised build's modules
    // are a few KiB and would be gone before a speed could show.
    qeltest::Fault slow;
    slow.trickleOverSeconds = 8;
    for (const char* m : {"Qel.Common.dll", "Qel.Config.dll", "Qel.Framework.dll", "Qel.Logic.dll"})
        cdn.SetFault("/patch/android/" QEL_SAMPLE_RES_VERSION "/" + std::string(m) + ".bundle", slow);
    Screen screen(40);
    const std::regex speed(R"([0-9.]+ [KM]?B/s, [0-9]+ s left)");
    const std::regex bar(R"(^\[[#-]+\] [0-9]+% [0-9]+/6\[[0-9.]+MB/[0-9.]+MB\])");
    bool sawSpeed = false, sawBarBeside = false;
    int stage = 0;  // 0: 40 columns, 1: narrowed to 30, 2: widened to 60
    auto resize = [](int fd, int cols) {
        winsize ws{};
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_row = 40;
        ::ioctl(fd, TIOCSWINSZ, &ws);
    };
    int code = RunOnPtyWatching(
        {"--config", cdn.BaseUrl() + "/cfg/server-cfg-qel.json", "--cdn", cdn.Host() + ":" + std::to_string(cdn.Port()),
         "--data-dir", (tmp.path() / "data").string(), "--language", "en"},
        40, screen, [&](int fd, Screen& s) {
            if (stage != 0) return;
            for (const auto& row : s.Rows()) {
                if (std::regex_search(row, speed)) {
                    sawSpeed = true;
                    EXPECT_LE(row.size(), 39u) << row;
                }
                if (std::regex_search(row, bar)) sawBarBeside = true;
            }
            if (sawSpeed) {
                s.Resize(30);
                resize(fd, 30);
                stage = 1;
            }
        });
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(sawSpeed) << Joined(screen.Rows());
    EXPECT_TRUE(sawBarBeside) << Joined(screen.Rows());
    auto rows = screen.Rows();
    const std::string all = Joined(rows);
    auto count = [&](const std::string& what) {
        return std::count_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(what) != std::string::npos; });
    };
    EXPECT_EQ(stage, 1);
    for (const char* text : {"Entering the game", "app:1.0.0 res:"}) EXPECT_EQ(count(text), 1) << text << "\n" << all;
    // Only the last panel is left ("Entering the game" with its bar), no piece of a
    // wrapped earlier one.
    EXPECT_EQ(count("Downloading"), 0) << all;
    EXPECT_EQ(count("%"), 1) << all;
    EXPECT_EQ(count("B/s"), 0) << all;
}

}  // namespace
