#include "platform/core/Log.h"

#define BOOST_STACKTRACE_LINK
#include <boost/stacktrace.hpp>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>

namespace plat {
namespace {
// Deep enough to reach the frame loop from a component's callback; the rest is noise.
constexpr std::size_t kMaxFrames = 24;

using Trace = boost::stacktrace::stacktrace;

struct Pending {
    LogType type;
    std::string message;
    Trace trace;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<int, LogHandler>> handlers;
    int next = 1;
    std::optional<std::thread::id> mainThread;
    std::function<void()> wake;
    std::deque<Pending> pending;
};
Registry& Reg() {
    static Registry r;
    return r;
}

// Only the addresses: cheap enough for every error line. Names and files are looked up
// when the line is handed to the handlers (on the main thread where one is set, so the
// debug information is read by one thread only).
[[gnu::noinline]] Trace Capture(std::size_t skip) { return Trace(skip + 1, kMaxFrames); }
Trace NoTrace() { return Trace(0, 0); }  // the default constructor would capture

std::string StackText(const Trace& trace) {
    if (trace.empty()) return {};
    std::string text = boost::stacktrace::to_string(trace);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void CallHandlers(LogType type, std::string message, const Trace& trace) {
    auto& r = Reg();
    std::vector<LogHandler> copy;
    {
        std::lock_guard lock(r.mutex);
        for (auto& h : r.handlers) copy.push_back(h.second);
    }
    if (copy.empty()) return;
    LogLine line{type, std::move(message), StackText(trace)};
    for (auto& h : copy) h(line);
}

bool OnMainThread(const Registry& r) { return r.mainThread && *r.mainThread == std::this_thread::get_id(); }

void Emit(LogType type, std::string message, Trace trace) {
    auto& r = Reg();
    std::function<void()> wake;
    {
        std::lock_guard lock(r.mutex);
        if (r.handlers.empty()) {
            std::fprintf(stderr, "[%s] %s\n", LogTypeName(type), message.c_str());
            return;
        }
        if (r.mainThread && !OnMainThread(r)) {
            r.pending.push_back(Pending{type, std::move(message), std::move(trace)});
            wake = r.wake;
        }
    }
    if (wake) {
        wake();
        return;
    }
    Log::DeliverPending();  // lines of other threads written before this one go first
    CallHandlers(type, std::move(message), trace);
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

// Both keep their own frame out of the stack: Capture(1) drops Capture and the caller.
[[gnu::noinline]] void Log::Write(LogType type, std::string message) {
    Emit(type, std::move(message), type == LogType::Error ? Capture(1) : NoTrace());
}

[[gnu::noinline]] void Log::Error(std::string message) { Emit(LogType::Error, std::move(message), Capture(1)); }

void Log::SetMainThread(std::function<void()> wake) {
    DeliverPending();
    auto& r = Reg();
    std::lock_guard lock(r.mutex);
    r.mainThread = std::this_thread::get_id();
    r.wake = std::move(wake);
}

void Log::ClearMainThread() {
    DeliverPending();
    auto& r = Reg();
    std::deque<Pending> rest;
    {
        std::lock_guard lock(r.mutex);
        if (!OnMainThread(r)) return;
        r.mainThread.reset();
        r.wake = nullptr;
        rest.swap(r.pending);  // written while the last ones were delivered
    }
    for (auto& p : rest) CallHandlers(p.type, std::move(p.message), p.trace);
}

void Log::DeliverPending() {
    auto& r = Reg();
    while (true) {
        std::deque<Pending> batch;
        {
            std::lock_guard lock(r.mutex);
            if (!OnMainThread(r) || r.pending.empty()) return;
            batch.swap(r.pending);
        }
        for (auto& p : batch) CallHandlers(p.type, std::move(p.message), p.trace);
    }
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
