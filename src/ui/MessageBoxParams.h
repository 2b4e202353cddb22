#pragma once
#include <functional>
#include <optional>
#include <string>

#include "localization/LangText.h"

namespace qel {

// The ordered values handed to AppUIMgr::ShowAppUI("MessageBox", ...):
// [0] the text (shown as its text form), [1] the confirm action, which must be a
// std::function<void()> (required), [2] optionally a bool; true keeps the box
// open after the action has run.
using MessageBoxParams = AnyList;

inline MessageBoxParams MakeMessageBoxParams(std::string text, std::function<void()> confirm) {
    return {std::move(text), std::move(confirm)};
}
inline MessageBoxParams MakeMessageBoxParams(std::string text, std::function<void()> confirm, bool keepOpen) {
    return {std::move(text), std::move(confirm), keepOpen};
}

// What a message box needs, read from a parameter list.
struct MessageBoxArgs {
    std::string text;
    std::function<void()> confirm;
    bool keepOpen = false;
};

// Nothing, with `why` saying what is wrong, when there is no callable confirm
// action at [1]; a text without a text form shows empty (reported in `why` too).
std::optional<MessageBoxArgs> ReadMessageBoxParams(const AnyList& params, std::string* why = nullptr);

}  // namespace qel
