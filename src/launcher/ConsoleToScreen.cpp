#include "launcher/ConsoleToScreen.h"

#include "platform/engine/Application.h"
#include "platform/engine/Gui.h"

namespace qel {
namespace {
// Length in bytes of the UTF-8 sequence at `i` and its size in UTF-16 units; a
// malformed byte counts as one unit on its own.
void NextChar(const std::string& s, size_t i, size_t& bytes, int& units) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 1;
    bytes = len;
    units = len == 4 ? 2 : 1;
}

// Cuts a line into pieces of at most `limit` UTF-16 units, never inside a character.
void AppendPieces(const std::string& line, int limit, std::vector<std::string>& out) {
    size_t start = 0, i = 0;
    int units = 0;
    if (line.empty()) {
        out.push_back(line);
        return;
    }
    while (i < line.size()) {
        size_t b;
        int u;
        NextChar(line, i, b, u);
        if (units + u > limit) {
            out.push_back(line.substr(start, i - start));
            start = i;
            units = 0;
        }
        units += u;
        i += b;
    }
    out.push_back(line.substr(start));
}
}  // namespace

void ConsoleToScreen::Log(const std::string& logString, const std::string&, plat::LogType) { Append(*_state, logString); }

void ConsoleToScreen::Append(State& state, const std::string& logString) {
    if (logString.empty()) return;
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t nl = logString.find('\n', start);
        AppendPieces(logString.substr(start, nl == std::string::npos ? std::string::npos : nl - start), maxLineLength,
                     pieces);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    std::lock_guard lock(state.mutex);
    auto& lines = state.lines;
    lines.insert(lines.end(), pieces.begin(), pieces.end());
    if (lines.size() > static_cast<size_t>(maxLines)) lines.erase(lines.begin(), lines.end() - maxLines);
    std::string joined;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k) joined += '\n';
        joined += lines[k];
    }
    state.logStr = std::move(joined);
}

std::string ConsoleToScreen::LogStr() const {
    std::lock_guard lock(_state->mutex);
    return _state->logStr;
}

std::vector<std::string> ConsoleToScreen::Lines() const {
    std::lock_guard lock(_state->mutex);
    return _state->lines;
}

void ConsoleToScreen::OnEnable() {
    // The handler holds the block, not the component, so a late call finds live memory.
    auto state = _state;
    _handlerId = plat::Log::AddHandler([state](const plat::LogLine& line) { Append(*state, line.message); });
}

void ConsoleToScreen::OnDisable() {
    plat::Log::RemoveHandler(_handlerId);
    _handlerId = 0;
}

void ConsoleToScreen::OnGUI() {
    // Lays out in a 720 x 1280 design space, scaled to the screen as a whole: the
    // text grows with the screen, not only its rectangle.
    const plat::Mat4 savedMatrix = plat::Gui::matrix;
    const plat::Color savedColor = plat::Gui::color;
    plat::Gui::matrix = glm::scale(plat::Mat4(1), plat::Vec3(plat::Screen::width() / 720.0f,
                                                             plat::Screen::height() / 1280.0f, 1));
    plat::Gui::color = plat::Color{1, 0, 0, 1};
    plat::Gui::Label(plat::Rect{10, 10, 700, 1000}, LogStr());
    plat::Gui::color = savedColor;
    plat::Gui::matrix = savedMatrix;
}

}  // namespace qel
