// The app's built-in configuration ("appConfig"), then the values read from it.
#include "FuzzApp.h"
#include "version/GameVerMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    qelfuzz::AndroidAppOnce();
    Launcher::GameVerMgr::ResetInstance();
    auto& mgr = Launcher::GameVerMgr::Inst();
    mgr.ReadAppConfigText(qelfuzz::Bytes(data, size));
    (void)mgr.GetPatchUrl();
    (void)mgr.GetCurServerTag();
    (void)mgr.IsProduction();
    (void)mgr.GetPlatformName();
    (void)mgr.GetLocalCdnDomains();
    return 0;
}
