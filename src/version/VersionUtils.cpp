/*
 * Turns dotted version texts into comparable number lists and answers range and newer-than
 * questions on them. Every comparison goes through Parse first, so text that does not read as a
 * version yields an empty result, which the bool-returning methods turn into false. Nothing here
 * keeps state between calls.
 */
#include "version/VersionUtils.h"

#include <limits>

#include "version/CheckErrorType.h"

namespace Launcher {

const char* CheckErrorTypeName(CheckErrorType t) {
    switch (t) {
        case CheckErrorType::None: return "None";
        case CheckErrorType::NoNetwork: return "NoNetwork";
        case CheckErrorType::ParseServiceConfigFailed: return "ParseServiceConfigFailed";
        case CheckErrorType::CheckVersionFailed: return "CheckVersionFailed";
    }
    return "Unknown";
}

std::optional<DottedVersion> VersionUtils::Parse(std::string_view text) {
    DottedVersion v;
    size_t pos = 0;
    while (true) {
        size_t dot = text.find('.', pos);
        std::string_view part = text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        // Catches empty text, a leading dot and "1..2"; for "1.2." the search resumes at the end
        // of the text and finds an empty part.
        if (part.empty()) return std::nullopt;
        int64_t n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
            // Checked after each digit, so the 64-bit `n` cannot overflow however long the part
            // is.
            if (n > std::numeric_limits<int32_t>::max()) return std::nullopt;
        }
        v.parts.push_back(static_cast<int32_t>(n));
        if (v.parts.size() > 4) return std::nullopt;
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    if (v.parts.size() < 2) return std::nullopt;
    return v;
}

std::optional<bool> VersionUtils::InRange(std::string_view version, std::string_view appRange) {
    size_t dash = appRange.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view minText = appRange.substr(0, dash);
    std::string_view rest = appRange.substr(dash + 1);
    std::string_view maxText = rest.substr(0, rest.find('-'));  // further parts are ignored
    auto lo = Parse(minText);
    auto hi = Parse(maxText);
    auto v = Parse(version);
    if (!lo || !hi || !v) return std::nullopt;
    // A shorter bound sorts below its extensions: with "1.0-2.0", version 2.0 is inside but 2.0.1
    // is outside.
    return *v >= *lo && *v <= *hi;
}

bool VersionUtils::IsValidateVersion(std::string_view version, std::string_view appRange) {
    return InRange(version, appRange).value_or(false);
}

bool VersionUtils::IsNewVersion(std::string_view curVersion, std::string_view compareVersion) {
    auto other = Parse(compareVersion);
    auto cur = Parse(curVersion);
    if (!other || !cur) return false;
    return *cur > *other;
}

}  // namespace Launcher
