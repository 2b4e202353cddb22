// The server's version configuration document, matched for app 1.2 on Android.
#include "FuzzApp.h"
#include "version/GameVerMgr.h"

namespace Launcher {
// Hands a body straight to ParseVersionInfo, so no request is needed to feed it.
struct GameVerMgrTestAccess {
    static void Parse(GameVerMgr& m, const std::string& body) { m.ParseVersionInfo(body); }
};
}  // namespace Launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    qelfuzz::AndroidAppOnce();
    static bool once = [] {
        // The presenter shows nothing and never calls the callback it is given.
        Launcher::GameVerMgr::SetMessageBoxPresenter([](const std::string&, std::function<void()>, bool) {});
        return true;
    }();
    (void)once;
    // The reset comes before Inst, so mgr is not left over from the previous input.
    Launcher::GameVerMgr::ResetInstance();
    auto& mgr = Launcher::GameVerMgr::Inst();
    // Read before the document, which is matched against this appVer.
    mgr.ReadAppConfigText(R"({"urlServer": "http://{cdnDomain}/cfg.json", "appVer": "1.2", "cdnDomains": ["a.example"]})");
    Launcher::GameVerMgrTestAccess::Parse(mgr, qelfuzz::Bytes(data, size));
    (void)mgr.GetPatchUrl();
    (void)mgr.GetCurServerTag();
    (void)mgr.IsProduction();
    (void)mgr.IsMarkTest();
    (void)mgr.GetCfgValue("resVer");
    // An accepted resource version needs a character other than a dot and no slash: "1.2.3"
    // passes, ".." and "a/b" abort.
    if (mgr.CheckErrorType() == Launcher::CheckErrorType::None && mgr.GetCfgValue("resVer")) {
        const std::string& v = mgr.PatchResVer();
        if (v.empty() || v.find_first_not_of('.') == std::string::npos || v.find('/') != std::string::npos) std::abort();
    }
    return 0;
}
