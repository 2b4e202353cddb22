// core: logging, "{0}" formats, JSON, math and the result type of the platform layer.
// Includes nothing but the standard library, fmt, nlohmann-json and GLM.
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

// One log line as handlers see it. `stack` is a short origin text, empty when unknown.
struct LogLine {
    LogType type;
    std::string message;
    std::string stack;
};

using LogHandler = std::function<void(const LogLine&)>;

// Process-wide log. Handlers are called synchronously on the logging thread, in
// registration order. With no handler installed lines go to stderr.
class Log {
public:
    static int AddHandler(LogHandler handler);
    static void RemoveHandler(int id);

    static void Write(LogType type, std::string message);
    static void Info(std::string message) { Write(LogType::Info, std::move(message)); }
    static void Warning(std::string message) { Write(LogType::Warning, std::move(message)); }
    static void Error(std::string message) { Write(LogType::Error, std::move(message)); }

    // "{0}" "{1}" positional formats.
    template <class... A>
    static void InfoF(fmt::format_string<A...> f, A&&... a) { Info(fmt::format(f, std::forward<A>(a)...)); }
    template <class... A>
    static void WarningF(fmt::format_string<A...> f, A&&... a) { Warning(fmt::format(f, std::forward<A>(a)...)); }
    template <class... A>
    static void ErrorF(fmt::format_string<A...> f, A&&... a) { Error(fmt::format(f, std::forward<A>(a)...)); }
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
