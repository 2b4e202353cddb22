/*
 * Picks one language from a small built-in table and answers text look-ups from that language's
 * JSON file. Init settles the id first, from the saved setting or else from the device, and then
 * uses that row to inform the SDK, load the texts and set the font. Lang, the logo getters and the
 * id queries read the state Init leaves behind. Before Init the id is the default and Lang returns
 * the keys it is given.
 */
#include "localization/AppLanguageMgr.h"

#include "localization/LocalizationHost.h"
#include "platform/core/Log.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"

namespace qel {

using plat::DeviceLanguage;

const int AppLanguageMgr::DefaultLangId = DefLanguageId::English;

namespace {
// Row order matters: Init takes the first row whose device languages contain the current one. A
// row may list several, so Chinese and ChineseSimplified both lead to id 1, while
// ChineseTraditional is in no row and leaves the id as it was.
std::vector<std::pair<int, AppLanguageMgr::AppLanguageInfo>> BuildTable() {
    using DL = DeviceLanguage;
    return {
        {DefLanguageId::ChineseSimplified,
         {{DL::Chinese, DL::ChineseSimplified}, "app_lang_zh-CN", "MicrosoftYaHei-Bold", "zh_CN", "Ara"}},
        {DefLanguageId::English, {{DL::English}, "app_lang_en", "ADLaMDisplay-Regular", "en", "En"}},
        {DefLanguageId::Arabic, {{DL::Arabic}, "app_lang_ar", "NotoNaskhArabicUI-Bold", "ar", "Ara"}},
        {DefLanguageId::Turkish, {{DL::Turkish}, "app_lang_tr", "Helvetica", "tr", "En"}},
    };
}
}  // namespace

AppLanguageMgr& AppLanguageMgr::Inst() {
    static AppLanguageMgr instance;
    return instance;
}

AppLanguageMgr::AppLanguageMgr() : _lanConfig(BuildTable()), _curLangId(DefaultLangId) {}

const AppLanguageMgr::AppLanguageInfo* AppLanguageMgr::FindInfo(int id) const {
    for (auto& [key, info] : _lanConfig)
        if (key == id) return &info;
    return nullptr;
}

void AppLanguageMgr::Init() {
    // -1 is no row's id, so a missing setting and a saved id the table does not hold both take the
    // fresh choice below.
    const int saved = plat::Settings::GetInt(SaveKeyLang, -1);
    if (FindInfo(saved)) {
        _curLangId = saved;
    } else {
        DeviceLanguage lang = plat::Application::systemLanguage();
        // With an SDK in use its answer replaces the engine's completely; when it gives no known
        // code, lang is Unknown and no row matches.
        if (localization_host::SdkInUse()) lang = GetAndroidSystemLanguage();
        const bool production = localization_host::IsProduction();
        for (auto& [id, info] : _lanConfig) {
            // Applies to the fresh choice only: a saved id 1 is still accepted above in
            // production.
            if (id == DefLanguageId::ChineseSimplified && production) continue;
            bool match = false;
            for (auto l : info.sysLan) match = match || l == lang;
            if (match) {
                _curLangId = id;
                break;
            }
        }
        // Saved even when no row matched, so the next start finds a valid id and no longer asks
        // the device.
        plat::Settings::SetInt(SaveKeyLang, _curLangId);
        plat::Settings::Save();
    }

    const AppLanguageInfo* entry = FindInfo(_curLangId);
    // The default id has a row of its own, so entry is not null from here on.
    if (!entry) entry = FindInfo(DefaultLangId);

    localization_host::SetTurkishText(IsTurkish());
    SetLanguage2SDK(entry->shortName);

    // Cleared before loading, so a failed load in a repeated Init cannot leave the previous
    // language's texts in use.
    _dicCurLang.reset();
    _reportedKeys.clear();
    _curLangFile = "AppLang/" + entry->lanFileName;
    // A missing resource is logged by the resource loader, naming the path.
    if (auto text = plat::Resources::LoadText(_curLangFile)) {
        auto json = plat::ParseJson(*text);
        if (json && json->is_object())
            _dicCurLang = std::move(*json);
        else
            plat::Log::Error("language table \"" + _curLangFile + "\" is not a JSON object; texts show their keys. "
                             "Fix the file in the app's resources.");
    }

    if (!entry->font.empty()) localization_host::SetDefaultFont(entry->font);
}

std::string AppLanguageMgr::Lang(const std::string& langId, const AnyList& paramsLang) {
    if (!_dicCurLang) return langId;
    auto it = _dicCurLang->find(langId);
    if (it == _dicCurLang->end() || !it->is_string()) {
        // insert reports true only for a new key, so a missing text that is asked for again and
        // again is logged once per Init.
        if (_reportedKeys.insert(langId).second)
            plat::Log::Error("language table \"" + _curLangFile + "\" has no text for the key \"" + langId +
                             "\"; showing the key. Add the key to the table.");
        return langId;
    }
    std::string text = it->get<std::string>();
    if (paramsLang.empty()) return text;
    int bad = 0;
    text = FillPlaceholders(std::move(text), paramsLang, &bad);
    if (bad)
        plat::Log::Error(plat::Format("text \"{0}\": argument {1} has no text form; its placeholder stays", langId,
                                      bad));
    return text;
}

std::string AppLanguageMgr::GetCurrentLanguageLogoName() const {
    const AppLanguageInfo* entry = FindInfo(_curLangId);
    if (!entry) entry = FindInfo(DefaultLangId);
    return "logo_" + entry->logoName;
}

std::shared_ptr<plat::Texture> AppLanguageMgr::GetLogo() const {
    const AppLanguageInfo* entry = FindInfo(_curLangId);
    if (!entry) entry = FindInfo(DefaultLangId);
    return localization_host::LoadTexture("Launcher/logo_" + entry->logoName);
}

DeviceLanguage AppLanguageMgr::GetAndroidSystemLanguage() {
    auto code = localization_host::SdkRegionLanguage();
    // The view points into code, which lives until the call has returned.
    return MapRegionLanguage(code ? *code : std::string_view{});
}

void AppLanguageMgr::SetLanguage2SDK(const std::string& shortName) {
    if (localization_host::SdkInUse()) localization_host::SdkSetLanguage(shortName);
}

DeviceLanguage AppLanguageMgr::MapRegionLanguage(std::string_view code) {
    using DL = DeviceLanguage;
    // std::less<> lets find take the string_view without building a string. Codes match whole:
    // "pt" gives Portuguese, "pt-BR" gives Unknown.
    static const std::map<std::string, DL, std::less<>> table = {
        {"zh-Hant", DL::ChineseTraditional}, {"zh-HK", DL::ChineseTraditional}, {"zh-TW", DL::ChineseTraditional},
        {"zh-Hans", DL::ChineseSimplified},  {"zh-CN", DL::ChineseSimplified},  {"zh", DL::ChineseSimplified},
        {"ar", DL::Arabic},     {"bg", DL::Bulgarian}, {"cs", DL::Czech},      {"da", DL::Danish},
        {"nl", DL::Dutch},      {"en", DL::English},   {"et", DL::Estonian},   {"fi", DL::Finnish},
        {"fr", DL::French},     {"de", DL::German},    {"el", DL::Greek},      {"he", DL::Hebrew},
        {"hu", DL::Hungarian},  {"id", DL::Indonesian}, {"it", DL::Italian},   {"ja", DL::Japanese},
        {"ko", DL::Korean},     {"lv", DL::Latvian},   {"lt", DL::Lithuanian}, {"no", DL::Norwegian},
        {"pl", DL::Polish},     {"pt", DL::Portuguese}, {"ro", DL::Romanian},  {"ru", DL::Russian},
        {"sk", DL::Slovak},     {"sl", DL::Slovenian}, {"es", DL::Spanish},    {"sv", DL::Swedish},
        {"th", DL::Thai},       {"tr", DL::Turkish},   {"uk", DL::Ukrainian},  {"vi", DL::Vietnamese},
        {"hi", DL::Hindi},
    };
    auto it = table.find(code);
    return it == table.end() ? DL::Unknown : it->second;
}

}  // namespace qel
