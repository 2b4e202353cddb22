#pragma once
// Command-line parsing shared by qel-launcher and qelpkg: a help or version request
// and a usage error end the program the same way in both.
//
//   if (auto rc = qelapp::ParseCommandLine(app, argc, argv, kUsageExitCode)) return *rc;
#include <CLI/CLI.hpp>

#include <optional>

namespace qelapp {

// Parses argv into `app`. Empty when the program goes on; otherwise the exit code:
// 0 after printing help or the version, `usageCode` after printing what was wrong.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, int usageCode) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return usageCode;
    }
    return std::nullopt;
}

}  // namespace qelapp
