/*
 * Checks the message box's parameter list and runs the box from it. OnShow fills the text and
 * button from the list, and OnConfirm reads the same stored list again when the button is clicked.
 */
#include "ui/AppMessageBoxView.h"

#include "localization/AppLanguageMgr.h"
#include "platform/core/Log.h"
#include "ui/AppUIMgr.h"
#include "ui/AppUIName.h"

namespace qel {

// The list is [0] text, [1] action, [2] an optional bool to stay open. The cast at [1] needs
// exactly std::function<void()>, so a bare lambda is refused. A missing action fails, while a
// missing text still succeeds and only fills `why`, so callers must check both.
std::optional<MessageBoxArgs> ReadMessageBoxParams(const AnyList& params, std::string* why) {
    if (why) why->clear();
    MessageBoxArgs out;
    const std::function<void()>* confirm =
        params.size() > 1 ? std::any_cast<std::function<void()>>(&params[1]) : nullptr;
    if (!confirm || !*confirm) {
        if (why)
            *why = params.size() > 1 ? "[1] is not a confirm action (a std::function<void()>)"
                                     : "there is no confirm action at [1]";
        return std::nullopt;
    }
    out.confirm = *confirm;
    if (auto text = params.empty() ? std::nullopt : AnyToText(params[0]))
        out.text = std::move(*text);
    else if (why)
        *why = "[0] has no text form; the box shows no text";
    if (params.size() > 2)
        if (const bool* keep = std::any_cast<bool>(&params[2])) out.keepOpen = *keep;
    return out;
}

void AppMessageBoxView::OnShow(const AnyList& uiParams) {
    _uiParams = uiParams;
    std::string why;
    auto args = ReadMessageBoxParams(_uiParams, &why);
    if (auto* txt = GetChild(TextChild); txt && txt->AsTextField())
        txt->AsTextField()->SetText(args ? args->text : std::string());
    if (auto* btn = GetChild(ButtonChild); btn && btn->AsButton()) {
        btn->AsButton()->SetTitle(AppLanguageMgr::Inst().Lang("OK"));
        btn->AsButton()->onClick().Set([this] { OnConfirm(); });
    }
}

void AppMessageBoxView::OnConfirm() {
    // The result holds its own copy of the action and the flag, so both outlive a change to
    // _uiParams.
    auto args = ReadMessageBoxParams(_uiParams);
    // The parameters are copied: the action may close or reopen views.
    if (args) args->confirm();
    if (args && args->keepOpen) return;
    // Only this box: an action that closed it and opened another leaves the new one open.
    if (AppUIMgr::Inst().GetUI(AppUIName::MessageBox) == this) AppUIMgr::Inst().CloseAppUI(AppUIName::MessageBox);
}

}  // namespace qel
