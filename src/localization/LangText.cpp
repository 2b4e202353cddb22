/*
 * Turns loosely typed arguments into text and puts them in place of numbered markers.
 * FillPlaceholders takes the arguments in order, asks AnyToText for each one's text form and
 * rebuilds the string once per argument that has one.
 */
#include "localization/LangText.h"

#include <cstdint>
#include <fmt/format.h>
#include <string_view>

namespace qel {
namespace {
template <class T>
bool TryText(const std::any& v, std::string& out) {
    // any_cast matches the exact stored type without conversion, so each supported type needs its
    // own try in AnyToText; a plain char, for one, has none.
    if (const T* p = std::any_cast<T>(&v)) {
        if constexpr (std::is_same_v<T, bool>)
            out = *p ? "True" : "False";
        else if constexpr (std::is_same_v<T, std::string>)
            out = *p;
        else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
            out = *p ? *p : "";
        else if constexpr (std::is_same_v<T, std::string_view>)
            out = std::string(*p);
        else
            out = fmt::format("{}", *p);
        return true;
    }
    return false;
}
}  // namespace

std::optional<std::string> AnyToText(const std::any& v) {
    std::string out;
    if (!v.has_value()) return std::nullopt;
    if (TryText<std::string>(v, out) || TryText<const char*>(v, out) || TryText<char*>(v, out) ||
        TryText<std::string_view>(v, out) || TryText<int>(v, out) || TryText<long>(v, out) ||
        TryText<long long>(v, out) || TryText<unsigned>(v, out) || TryText<unsigned long>(v, out) ||
        TryText<unsigned long long>(v, out) || TryText<short>(v, out) || TryText<unsigned short>(v, out) ||
        TryText<float>(v, out) || TryText<double>(v, out) || TryText<bool>(v, out))
        return out;
    return std::nullopt;
}

std::string FillPlaceholders(std::string text, const AnyList& args, int* badArg) {
    if (badArg) *badArg = 0;
    // Inserted text is scanned again for later arguments: "$1 $2" with "$2" and "x" becomes "$2
    // $2", then "x x".
    for (size_t i = 0; i < args.size(); ++i) {
        auto value = AnyToText(args[i]);
        if (!value) {
            if (badArg && *badArg == 0) *badArg = static_cast<int>(i + 1);
            continue;
        }
        const std::string key = "$" + std::to_string(i + 1);
        std::string out;
        out.reserve(text.size());
        size_t pos = 0;
        while (true) {
            size_t hit = text.find(key, pos);
            if (hit == std::string::npos) break;
            size_t end = hit + key.size();
            // "$1" must not eat the start of "$10".
            if (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                // For "$1" in "$10 $1" this copies the first "$1" unchanged and resumes at the
                // "0", so the second marker is still found.
                out.append(text, pos, end - pos);
                pos = end;
                continue;
            }
            out.append(text, pos, hit - pos);
            out += *value;
            pos = end;
        }
        // Adds what follows the last marker, or the whole text when there was none.
        out.append(text, pos, std::string::npos);
        text = std::move(out);
    }
    return text;
}

}  // namespace qel
