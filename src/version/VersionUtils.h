#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Launcher {

// A dotted version of two to four non-negative decimal components.
// A missing build or revision is lower than any present one (1.2 < 1.2.0 < 1.2.0.0).
struct DottedVersion {
    std::vector<int32_t> parts;
    // Lexicographic order gives exactly "missing is lower than present".
    auto operator<=>(const DottedVersion&) const = default;
};

// Static operations on version texts.
class VersionUtils {
public:
    // Nothing for a text that is not a version: fewer than two or more than four
    // components, an empty component, a sign, a space, a component above 2^31-1.
    static std::optional<DottedVersion> Parse(std::string_view text);

    // Whether `version` lies inside "min-max" (both ends included). Nothing when the
    // range has no "-" or a bound or the version does not read as a version.
    static std::optional<bool> InRange(std::string_view version, std::string_view appRange);

    // Whether `version` lies inside `appRange`; false when anything does not read.
    static bool IsValidateVersion(std::string_view version, std::string_view appRange);

    // Whether `curVersion` is strictly greater than `compareVersion`; false when
    // either does not read.
    static bool IsNewVersion(std::string_view curVersion, std::string_view compareVersion);
};

}  // namespace Launcher
