// core: logging, "{0}" formats, JSON, math and the result type of the platform layer.
// Includes nothing but the standard library, fmt, nlohmann-json and GLM (Log.cpp also
// Boost.Stacktrace, for the call stacks of error lines).
//
//   plat::Log::Info(plat::Format("read {0} entries from {1}", count, path));
//   std::optional<plat::Json> doc = plat::ParseJson(text);     // Json.h; none when not JSON
//   if (!doc) plat::Log::Error("\"" + path + "\" is not JSON; write it again");
#pragma once
#include <fmt/format.h>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class LogType { Info, Warning, Error };

const char* LogTypeName(LogType t);

// One log line as handlers see it. `stack` is the call stack of an error line where it
// was written, innermost first, one frame a line (" 0# qel::GameVerMgr::CheckVer() at
// GameVerMgr.cpp:210"; the first frame is the function that called the log); empty for
// info and warning lines, whose cost stays that of the text.
struct LogLine {
    LogType type;
    std::string message;
    std::string stack;
};

using LogHandler = std::function<void(const LogLine&)>;

// Process-wide log; any thread may write. Handlers are called in registration order.
// While a main thread is set (the engine sets itself up so), handlers run on it only:
// lines written on other threads wait in a queue, which the main thread empties when it
// writes a line itself (the queued lines first, so the order of writing holds) and at
// the frame's start and end (so a line written during a frame reaches the handlers in
// that frame); each queued line wakes the real-time loop's idle wait (`wake`). With no
// main thread set, handlers run on the writing thread. With no handler installed, lines
// go to stderr at once, from any thread.
class Log {
public:
    static int AddHandler(LogHandler handler);
    static void RemoveHandler(int id);

    static void Write(LogType type, std::string message);
    static void Info(std::string message) { Write(LogType::Info, std::move(message)); }
    static void Warning(std::string message) { Write(LogType::Warning, std::move(message)); }
    static void Error(std::string message);

    // "{0}" "{1}" positional formats. Always inlined, so that an error's stack starts at
    // the caller.
    template <class... A>
    [[gnu::always_inline]] static void InfoF(fmt::format_string<A...> f, A&&... a) {
        Info(fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A>
    [[gnu::always_inline]] static void WarningF(fmt::format_string<A...> f, A&&... a) {
        Warning(fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A>
    [[gnu::always_inline]] static void ErrorF(fmt::format_string<A...> f, A&&... a) {
        Error(fmt::format(f, std::forward<A>(a)...));
    }

    // The calling thread becomes the main thread; `wake` (any thread, cheap) is called
    // after each line queued for it.
    static void SetMainThread(std::function<void()> wake);
    // Delivers what is queued, then lets handlers run on the writing thread again.
    static void ClearMainThread();
    // On the main thread: hands the queued lines to the handlers, in the order written.
    // Elsewhere it does nothing.
    static void DeliverPending();
};

// Formats a run-time format text ("{0}" "{1}"); a malformed format yields the text
// unchanged rather than throwing.
template <class... A>
std::string Format(std::string_view f, A&&... a) {
    try {
        return fmt::vformat(f, fmt::make_format_args(a...));
    } catch (const fmt::format_error&) {
        return std::string(f);
    }
}

// Captures log lines for the lifetime of the object (tests, the host's overlay).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    std::vector<std::string> Messages(LogType type) const;
    bool Contains(LogType type, std::string_view message) const;
    int Count(LogType type) const;
    void Clear();

private:
    mutable std::mutex _mutex;
    std::vector<LogLine> _lines;
    int _id;
};

}  // namespace plat
