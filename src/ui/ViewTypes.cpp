#include "ui/AppMessageBoxView.h"
#include "ui/AppUIMgr.h"
#include "ui/StartPanelView.h"

namespace qel {

// One line per view class of the launcher's table.
void RegisterBuiltInViewTypes(std::map<std::string, AppUIMgr::ViewFactory>& types) {
    types["AppMessageBoxView"] = [] { return std::make_unique<AppMessageBoxView>(); };
    types["StartPanelView"] = [] { return std::make_unique<StartPanelView>(); };
}

}  // namespace qel
