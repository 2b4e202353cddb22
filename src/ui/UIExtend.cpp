/*
 * Binds a fixed argument to a click callback; an empty callback clears the listener instead.
 */
#include "ui/UIExtend.h"

namespace qel {

void UIExtend::Set(plat::EventListener& el, std::function<void(const std::any&)> callback, std::any param) {
    if (!callback) {
        el.Clear();
        return;
    }
    Listener l{std::move(callback), std::move(param)};
    el.Set([l] { l.callback(l.param); });
}

}  // namespace qel
