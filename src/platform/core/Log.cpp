#include "platform/core/Log.h"

#include <algorithm>
#include <cstdio>

namespace plat {
namespace {
struct Registry {
    std::recursive_mutex mutex;
    std::vector<std::pair<int, LogHandler>> handlers;
    int next = 1;
};
Registry& Reg() {
    static Registry r;
    return r;
}
}  // namespace

const char* LogTypeName(LogType t) {
    switch (t) {
        case LogType::Info: return "info";
        case LogType::Warning: return "warning";
        case LogType::Error: return "error";
    }
    return "?";
}

int Log::AddHandler(LogHandler handler) {
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    int id = r.next++;
    r.handlers.emplace_back(id, std::move(handler));
    return id;
}

void Log::RemoveHandler(int id) {
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.handlers, [id](auto& h) { return h.first == id; });
}

void Log::Write(LogType type, std::string message) {
    auto& r = Reg();
    LogLine line{type, std::move(message), {}};
    std::vector<LogHandler> copy;
    {
        std::lock_guard lock(r.mutex);
        for (auto& h : r.handlers) copy.push_back(h.second);
    }
    if (copy.empty()) {
        std::fprintf(stderr, "[%s] %s\n", LogTypeName(type), line.message.c_str());
        return;
    }
    for (auto& h : copy) h(line);
}

LogCapture::LogCapture() {
    _id = Log::AddHandler([this](const LogLine& l) {
        std::lock_guard lock(_mutex);
        _lines.push_back(l);
    });
}
LogCapture::~LogCapture() { Log::RemoveHandler(_id); }

std::vector<LogLine> LogCapture::Lines() const {
    std::lock_guard lock(_mutex);
    return _lines;
}
std::vector<std::string> LogCapture::Messages(LogType type) const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (auto& l : _lines)
        if (l.type == type) out.push_back(l.message);
    return out;
}
bool LogCapture::Contains(LogType type, std::string_view message) const {
    std::lock_guard lock(_mutex);
    return std::any_of(_lines.begin(), _lines.end(),
                       [&](const LogLine& l) { return l.type == type && l.message == message; });
}
int LogCapture::Count(LogType type) const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(std::count_if(_lines.begin(), _lines.end(), [&](const LogLine& l) { return l.type == type; }));
}
void LogCapture::Clear() {
    std::lock_guard lock(_mutex);
    _lines.clear();
}

}  // namespace plat
