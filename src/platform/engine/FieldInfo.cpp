/*
 * Keeps one process-wide list of field metadata, one entry per registering type and field name.
 * Add merges ranges and tooltips into it; the lookups scan it in registration order, and each
 * entry tests for itself whether a component is of its type.
 */
#include "platform/engine/FieldInfo.h"

#include <vector>

namespace plat {
namespace {

struct Entry {
    std::type_index type;
    bool (*applies)(const Component&);
    FieldInfo info;
    std::function<void(Component&)> clamp;
};

// Function-local so that registrations made during static initialisation find it built.
std::vector<Entry>& Registry() {
    static std::vector<Entry> entries;
    return entries;
}

}  // namespace

void Fields::Add(std::type_index type, AppliesTo applies, std::string name, std::optional<FieldRange> range,
                 const std::string* tooltip, Clamp clamp) {
    auto& entries = Registry();
    Entry* e = nullptr;
    for (auto& x : entries)
        if (x.type == type && x.info.name == name) e = &x;
    if (!e) {
        entries.push_back(Entry{type, applies, FieldInfo{std::move(name), std::nullopt, {}}, {}});
        e = &entries.back();
    }
    // A call that brings only a tooltip leaves an earlier range and its clamp in place.
    if (range) {
        e->info.range = range;
        e->clamp = std::move(clamp);
    }
    if (tooltip) e->info.tooltip = *tooltip;
}

// If a base and a derived type both registered the name, the earlier registration wins.
const FieldInfo* Fields::Find(const Component& c, std::string_view name) {
    for (auto& e : Registry())
        if (e.info.name == name && e.applies(c)) return &e.info;
    return nullptr;
}

void Fields::ClampToRanges(Component& c) {
    for (auto& e : Registry())
        if (e.clamp) e.clamp(c);
}

}  // namespace plat
