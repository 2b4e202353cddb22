#pragma once
#include "localization/LangText.h"
#include "platform/uikit/UIObject.h"

namespace qel {

// The base of the launcher's views: a toolkit component built from a package
// component, shown once by AppUIMgr after it is created, placed and registered.
class AppUIBase : public plat::UIComponent {
public:
    // `uiParams` is the opener's ordered list of values (empty when none was given).
    virtual void OnShow(const AnyList& uiParams) { (void)uiParams; }
};

}  // namespace qel
