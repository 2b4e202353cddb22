// The real qel-launcher on a pseudo-terminal that is both its stdout and stderr, as
// in a shell: what stays on the screen must hold every log line and one panel.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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
        return _lines[_row];
    }
    int _width;
    int _row = 0, _col = 0;
    std::vector<std::vector<std::string>> _lines;
};

struct PtyRun {
    int code = -1;
    std::string bytes;
};

PtyRun RunOnPty(std::vector<std::string> args, int columns) {
    PtyRun r;
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = 40;
    int fd = -1;
    pid_t pid = ::forkpty(&fd, nullptr, nullptr, &ws);
    if (pid < 0) return r;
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
            r.bytes.append(buf, size_t(n));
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
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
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

}  // namespace
