#include "ui/AppMessageBoxView.h"
#include "ui/AppUIMgr.h"
#ifdef QEL_UI_HAS_START_PANEL
#include "ui/StartPanelView.h"
#endif

namespace qel {

// One line per view class of the launcher's table; the start panel is added by
// the build once its source is part of the library.
void RegisterBuiltInViewTypes(std::map<std::string, AppUIMgr::ViewFactory>& types) {
    types["AppMessageBoxView"] = [] { return std::make_unique<AppMessageBoxView>(); };
#ifdef QEL_UI_HAS_START_PANEL
    types["StartPanelView"] = [] { return std::make_unique<StartPanelView>(); };
#endif
}

}  // namespace qel
