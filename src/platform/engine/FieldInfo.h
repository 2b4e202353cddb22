// Editor metadata of component fields: a range and a tooltip text per field, registered
// once per component type (usually by the type's own source file at start-up). The
// value-edited callback (Component::NotifyValuesEdited) holds every ranged field of the
// component inside its range before the component's OnValuesEdited sees the values;
// values written by code are never clamped. Main thread only; registration may also run
// during static initialisation, before main.
//
//   plat::Fields::Range(&Layer::restoreDelay, "restoreDelay", 0, 100);
//   plat::Fields::Tooltip(&Layer::texture, "texture", "what the channels hold");
//   plat::Fields::Find(*layer, "restoreDelay")->range->max;   // 100
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>

#include "platform/engine/Object.h"

namespace plat {

struct FieldRange {
    double min = 0;
    double max = 0;
};

struct FieldInfo {
    std::string name;
    std::optional<FieldRange> range;  // number fields only
    std::string tooltip;              // empty: none
};

class Fields {
public:
    // The editor range of a number field of T. An edited value outside it is held at the
    // nearer end; not-a-number goes to the lower end. Registering again replaces it.
    template <class T, class V>
    static void Range(V T::*field, std::string name, double min, double max) {
        static_assert(std::is_base_of_v<Component, T> && std::is_arithmetic_v<V>);
        Clamp clamp = [field, min, max](Component& c) {
            if (auto* t = dynamic_cast<T*>(&c)) {
                const double v = double(t->*field);
                if (!(v >= min)) t->*field = V(min);
                else if (v > max) t->*field = V(max);
            }
        };
        Add(typeid(T), Applies<T>(), std::move(name), FieldRange{min, max}, nullptr, std::move(clamp));
    }
    // The editor tooltip of a field of T.
    template <class T, class V>
    static void Tooltip(V T::*, std::string name, std::string text) {
        static_assert(std::is_base_of_v<Component, T>);
        Add(typeid(T), Applies<T>(), std::move(name), std::nullopt, &text, {});
    }

    // The metadata of the field `name` of c's type or of a type it derives from; nothing
    // when none is registered.
    static const FieldInfo* Find(const Component& c, std::string_view name);
    // Holds every ranged field of c inside its range (the value-edited callback runs it).
    static void ClampToRanges(Component& c);

private:
    using Clamp = std::function<void(Component&)>;
    using AppliesTo = bool (*)(const Component&);
    template <class T>
    static AppliesTo Applies() {
        return [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    }
    static void Add(std::type_index type, AppliesTo applies, std::string name, std::optional<FieldRange> range,
                    const std::string* tooltip, Clamp clamp);
};

}  // namespace plat
