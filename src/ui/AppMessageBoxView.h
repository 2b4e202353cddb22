#pragma once
#include "ui/AppUIBase.h"
#include "ui/MessageBoxParams.h"

namespace qel {

// The launcher's one-button box: a text, a confirm button titled with the text of
// "OK"; a confirm runs the opener's action and then closes the box unless the
// opener asked it to stay.
class AppMessageBoxView : public AppUIBase {
public:
    static constexpr const char* TextChild = "txtContent";
    static constexpr const char* ButtonChild = "btnConfirm";

    void OnShow(const AnyList& uiParams) override;

private:
    void OnConfirm();
    AnyList _uiParams;
};

}  // namespace qel
