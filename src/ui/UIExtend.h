#pragma once
#include <any>
#include <functional>

#include "platform/uikit/UIObject.h"

namespace qel {

// Click-listener helpers for the game code.
class UIExtend {
public:
    // What Set installs: an action and its fixed argument.
    struct Listener {
        std::function<void(const std::any&)> callback;
        std::any param;
    };

    // Replaces every callback of `el` with one that calls `callback(param)`.
    static void Set(plat::EventListener& el, std::function<void(const std::any&)> callback, std::any param);
};

}  // namespace qel
