// localization: the launcher's language choice, text tables, fonts, logos and the
// right-to-left camera mirroring. May include the platform layer (core, engine,
// render, uikit, bridge), the launcher's SDK helper and the version manager.
//
//   auto& lang = qel::AppLanguageMgr::Inst();
//   lang.Init();                                  // the saved or the device language, its table
//   std::string text = lang.Lang("NetworkRetry");  // the key itself when the table lacks it
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "localization/DefAppLang.h"
#include "localization/DefLanguageId.h"
#include "localization/LangText.h"
#include "platform/core/Json.h"
#include "platform/engine/Application.h"

namespace plat {
class Texture;
}

namespace qel {

// Chooses the launcher's language once at start-up and answers text look-ups.
class AppLanguageMgr {
public:
    static constexpr const char* SaveKeyLang = "GAME_LANG_ID_V2";

    struct AppLanguageInfo {
        std::vector<plat::DeviceLanguage> sysLan;
        std::string lanFileName;
        std::string font;
        std::string shortName;
        std::string logoName;
    };

    static AppLanguageMgr& Inst();

    AppLanguageMgr();

    // Chooses (and saves, when chosen afresh) the language, tells the SDK, loads
    // the text table and writes the toolkit's Turkish and default-font settings.
    void Init();

    // The text of `langId` with "$1".."$n" filled from `paramsLang`; the key itself
    // when the table has no string text for it.
    std::string Lang(const std::string& langId, const AnyList& paramsLang = {});

    int CurrentLanguageID() const { return _curLangId; }
    bool IsArabic() const { return _curLangId == DefLanguageId::Arabic; }
    bool IsTurkish() const { return _curLangId == DefLanguageId::Turkish; }
    std::string GetCurrentLanguageLogoName() const;
    // The built-in texture "Launcher/logo_" + logo name; none when missing.
    std::shared_ptr<plat::Texture> GetLogo() const;

    plat::DeviceLanguage GetAndroidSystemLanguage();
    void SetLanguage2SDK(const std::string& shortName);

    // The device language of an SDK region code (exact, case-sensitive); Unknown otherwise.
    static plat::DeviceLanguage MapRegionLanguage(std::string_view code);

    // The language table in insertion order (the order the device language is matched in).
    const std::vector<std::pair<int, AppLanguageInfo>>& LanguageTable() const { return _lanConfig; }
    // Whether a text table was loaded by the last Init.
    bool HasTextTable() const { return _dicCurLang.has_value(); }

private:
    static const int DefaultLangId;
    const AppLanguageInfo* FindInfo(int id) const;

    const std::vector<std::pair<int, AppLanguageInfo>> _lanConfig;
    int _curLangId;
    std::optional<plat::Json> _dicCurLang;
    std::string _curLangFile;
    std::set<std::string, std::less<>> _reportedKeys;
};

}  // namespace qel
