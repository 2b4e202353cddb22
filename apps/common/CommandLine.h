#pragma once
// Command-line parsing shared by qel-launcher and qelpkg: a help or version request
// and a usage error end the program the same way in both. An option the program does
// not know is named with the closest option it does know ("--resver": did you mean
// "--res-ver"?), in place of the parser's "arguments not expected" list.
//
//   if (auto rc = qelapp::ParseCommandLine(app, argc, argv, kUsageExitCode)) return *rc;
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace qelapp {

// Edits (insert, delete, change, swap of two neighbours) between two texts.
inline size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The known name closest to `given`, or empty when none is close enough to be a typo
// of it. Case and dashes count little: "--resver" and "--RES-VER" are "--res-ver".
inline std::string ClosestName(const std::string& given, const std::vector<std::string>& known) {
    auto squash = [](const std::string& s) {
        std::string out;
        for (char c : s)
            if (c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    std::string best;
    size_t bestDistance = 0;
    for (const auto& name : known) {
        const std::string g = squash(given), n = squash(name);
        // The same letters, a start of the name or the name with more after it ("--in" and
        // "--inputs" for "--input"), or a few edits away.
        const bool prefix = g.size() >= 2 && n.size() >= 2 && (n.rfind(g, 0) == 0 || g.rfind(n, 0) == 0);
        size_t d = EditDistance(g, n);
        if (prefix) d = std::min<size_t>(d, 2);
        if (best.empty() || d < bestDistance) {
            best = name;
            bestDistance = d;
        }
    }
    const size_t allowed = std::max<size_t>(2, squash(given).size() / 3);
    return !best.empty() && bestDistance <= allowed ? best : "";
}

// The long options ("--name") of `app` and of the apps above it, as the parser accepts them.
inline std::vector<std::string> LongOptionsOf(const CLI::App* app) {
    std::vector<std::string> names;
    for (; app; app = app->get_parent())
        for (const CLI::Option* o : app->get_options())
            for (const auto& l : o->get_lnames()) names.push_back("--" + l);
    return names;
}

// The first "--name" of argv that `app` (or the subcommand named in argv[1]) does not
// know, with the closest known option; nullopt when every option is known.
struct UnknownOption {
    std::string given, closest, command;
};
inline std::optional<UnknownOption> FindUnknownOption(CLI::App& app, int argc, char** argv) {
    CLI::App* target = &app;
    int first = 1;
    if (argc > 1 && argv[1][0] != '-' && !app.get_subcommands({}).empty()) {
        try {
            target = app.get_subcommand(argv[1]);
            first = 2;
        } catch (const CLI::OptionNotFound&) {
            return std::nullopt;  // an unknown command is the caller's to report
        }
    }
    const auto known = LongOptionsOf(target);
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") break;
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) continue;
        std::string name = arg.substr(0, arg.find('='));
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        return UnknownOption{name, ClosestName(name, known), target == &app ? "" : target->get_name()};
    }
    return std::nullopt;
}

// Parses argv into `app`. Empty when the program goes on; otherwise the exit code:
// 0 after printing help or the version, `usageCode` after printing what was wrong.
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, int usageCode) {
    if (auto unknown = FindUnknownOption(app, argc, argv)) {
        std::string program = app.get_name().empty() ? "" : app.get_name();
        std::string help = program + (unknown->command.empty() ? "" : " " + unknown->command) + " --help";
        std::cerr << program << ": unknown option " << unknown->given;
        if (!unknown->closest.empty()) std::cerr << "; did you mean " << unknown->closest << "?";
        std::cerr << " (see " << help << ")\n";
        return usageCode;
    }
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
