#include "patch/TestGameAssetMgrStart.h"

#include "patch/AppResMgr.h"
#include "platform/core/Log.h"

namespace qel {

void TestGameAssetMgrStart::Start() {
    AppResMgr* mgr = AppResMgr::Inst();
    if (!mgr) {
        plat::Log::Error("TestGameAssetMgrStart: no AppResMgr in the scene; add one to run the resource launch");
        return;
    }
    StartRoutine(mgr->Launch());
}

}  // namespace qel
