// A language table of the app's resources: loaded by the language manager, every key
// looked up with arguments of each kind.
#include <any>

#include "FuzzSupport.h"
#include "localization/AppLanguageMgr.h"
#include "platform/core/Json.h"
#include "platform/engine/Application.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"

// Each input goes through two uses of the same bytes: as the language file that Init loads, and as
// JSON parsed here only to learn which keys to look up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    // The static initialiser runs on the first input only, so later inputs share one scratch
    // folder.
    static bool once = [] {
        plat::Application::Reset();
        plat::Application::SetPersistentDataPath(qelfuzz::Scratch());
        plat::Settings::Open(qelfuzz::Scratch());
        plat::Resources::SetRoot(qelfuzz::Scratch() / "res");
        return true;
    }();
    (void)once;
    std::string bytes = qelfuzz::Bytes(data, size);
    // Written before Init, with the saved language set to English to go with the file's name.
    qelfuzz::WriteFile(qelfuzz::Scratch() / "res" / "AppLang" / "app_lang_en.json", bytes);
    plat::Settings::SetInt(qel::AppLanguageMgr::SaveKeyLang, qel::DefLanguageId::English);
    auto& mgr = qel::AppLanguageMgr::Inst();
    mgr.Init();
    if (auto doc = plat::ParseJson(bytes); doc && doc->is_object()) {
        // The last argument is an empty std::any, which holds no value.
        qel::AnyList args{std::string("$2"), 7, 2.5, true, std::any()};
        for (auto& [key, value] : doc->items()) {
            (void)mgr.Lang(key);
            (void)mgr.Lang(key, args);
        }
    }
    return 0;
}
