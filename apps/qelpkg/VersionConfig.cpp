#include "VersionConfig.h"

#include <algorithm>

#include "platform/assets/package/PackageManifest.h"
#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"
#include "platform/engine/Application.h"
#include "version/GameVerMgr.h"
#include "version/VersionUtils.h"

namespace fs = std::filesystem;
using plat::Json;

namespace qelpkg {

namespace {

bool IsHttpUrl(const std::string& u) { return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0; }

std::string TextOf(const Json& entry, const char* key) {
    if (!entry.contains(key)) return "";
    const Json& v = entry[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// What the launcher on `platform` with app version `appVer` takes from `doc`.
struct ReadBack {
    Launcher::CheckErrorType result = Launcher::CheckErrorType::None;
    std::string appRange, resVer, patch, why;
};

ReadBack ReadAsLauncher(const std::string& platform, const std::string& appVer, const std::string& doc) {
    plat::Application::Reset();
    plat::RuntimePlatform rp{};
    plat::ParseRuntimePlatform(platform, rp);
    plat::Application::SetPlatform(rp);
    Launcher::GameVerMgr::ResetInstance();
    Launcher::GameVerMgr::SetMessageBoxPresenter([](const std::string&, std::function<void()>, bool) {});
    auto& mgr = Launcher::GameVerMgr::Inst();
    mgr.ReadAppConfigText(Json{{"urlServer", "http://{cdnDomain}/cfg.json"}, {"appVer", appVer}}.dump());
    plat::LogCapture log;
    mgr.ReadVersionInfoText(doc);
    ReadBack r;
    r.result = mgr.CheckErrorType();
    for (const auto& line : log.Lines())
        if (line.type == plat::LogType::Error) r.why += (r.why.empty() ? "" : " ") + line.message;
    if (r.result == Launcher::CheckErrorType::None) {
        auto range = mgr.GetCfgValue("appRange");
        r.appRange = range && range->is_string() ? range->get<std::string>() : "";
        r.resVer = mgr.PatchResVer();
        r.patch = mgr.GetPatchUrl();
    }
    Launcher::GameVerMgr::ResetInstance();
    return r;
}

}  // namespace

std::string SectionFor(const std::string& platform) {
    if (platform == "android") return "Android";
    if (platform == "ios") return "iOS";
    return "Unknown Platform";  // webgl and pc: the launcher knows no other name for them
}

std::string CheckEditValues(const ConfigEntryEdit& e) {
    if (!plat::IsKnownPlatform(e.platform)) return "unknown --platform \"" + e.platform + "\" (use android, ios, webgl or pc)";
    size_t dash = e.appRange.find('-');
    auto lo = Launcher::VersionUtils::Parse(e.appRange.substr(0, dash));
    auto hi = dash == std::string::npos ? std::nullopt : Launcher::VersionUtils::Parse(e.appRange.substr(dash + 1));
    if (!lo || !hi || e.appRange.find('-', dash + 1) != std::string::npos)
        return "--app-range \"" + e.appRange + "\" is not MIN-MAX of dotted versions (two to four numbers, e.g. 1.0.0-1.9.9)";
    if (*hi < *lo) return "--app-range \"" + e.appRange + "\" ends below its start";
    if (e.resVer) {
        if (auto st = plat::ValidateVersionText(*e.resVer); !st) return "--res-ver: " + st.error();
    }
    if (e.patch && !IsHttpUrl(*e.patch))
        return "--patch must be an http:// or https:// URL (it may hold {cdnDomain}), got \"" + *e.patch + "\"";
    if (e.patch && !e.patch->empty() && e.patch->back() == '/')
        return "--patch must not end with \"/\": the launcher appends \"/<platform>/<resVer>/\" to it";
    if (e.download && !IsHttpUrl(*e.download))
        return "--download must be an http:// or https:// URL, got \"" + *e.download + "\"";
    return "";
}

plat::Result<std::string> EditVersionConfig(const fs::path& file, const ConfigEntryEdit& e) {
    using R = plat::Result<std::string>;
    Json doc = Json::object();
    std::error_code ec;
    bool existed = fs::exists(file, ec);
    if (existed) {
        auto text = plat::ReadFile(file);
        if (!text) return R::Fail(text.error());
        auto parsed = plat::ParseJson(*text);
        if (!parsed || !parsed->is_object())
            return R::Fail(file.string() + " is not a JSON object, so it is not a version configuration; fix it or "
                           "pass another --file (it was left as it is)");
        doc = std::move(*parsed);
    }

    // The entry of this range in the sections the launcher examines, in document order.
    const std::string name = plat::Lower(SectionFor(e.platform));
    Json* entry = nullptr;
    Json* firstSection = nullptr;
    std::string sectionName;
    for (auto it = doc.begin(); it != doc.end() && !entry; ++it) {
        if (plat::Lower(it.key()).find(name) == std::string::npos || !it.value().is_array()) continue;
        if (!firstSection) {
            firstSection = &it.value();
            sectionName = it.key();
        }
        for (auto& el : it.value())
            if (el.is_object() && TextOf(el, "appRange") == e.appRange) {
                entry = &el;
                sectionName = it.key();
                break;
            }
    }
    std::string changes;
    const bool created = entry == nullptr;
    if (created) {
        std::string missing;
        if (!e.resVer) missing += " --res-ver";
        if (!e.patch) missing += " --patch";
        if (!e.download) missing += " --download";
        if (!missing.empty())
            return R::Fail("there is no entry for " + e.appRange + " under \"" + (sectionName.empty() ? SectionFor(e.platform) : sectionName) +
                           "\" in " + file.string() + "; a new entry needs" + missing);
        if (!firstSection) {
            sectionName = SectionFor(e.platform);
            doc[sectionName] = Json::array();
            firstSection = &doc[sectionName];
        }
        firstSection->push_back(Json{{"appRange", e.appRange}, {"download", ""}, {"patch", ""}, {"resVer", ""},
                                     {"serverList", ""}, {"sdk", ""}, {"noticeUrl", ""}});
        entry = &firstSection->back();
    }
    const std::pair<const char*, const std::optional<std::string>*> values[] = {
        {"download", &e.download}, {"patch", &e.patch},   {"resVer", &e.resVer},
        {"serverList", &e.serverList}, {"sdk", &e.sdk}, {"noticeUrl", &e.noticeUrl}};
    for (auto& [key, value] : values) {
        if (!*value) continue;
        std::string old = TextOf(*entry, key);
        if (!created && old != **value) changes += std::string("\n  ") + key + ": " + old + " -> " + **value;
        (*entry)[key] = **value;
    }
    std::string text = doc.dump(2) + "\n";

    // The launcher's own reader, at both ends of the range, must land on this entry.
    const std::string want = TextOf(*entry, "resVer"), wantPatch = TextOf(*entry, "patch");
    size_t dash = e.appRange.find('-');
    for (const std::string& appVer : {e.appRange.substr(0, dash), e.appRange.substr(dash + 1)}) {
        ReadBack r = ReadAsLauncher(e.platform, appVer, text);
        std::string who = "the launcher (--platform " + e.platform + ", app " + appVer + ")";
        if (r.result == Launcher::CheckErrorType::ParseServiceConfigFailed)
            return R::Fail(who + " cannot use the document: " + r.why + " — fix that entry of " + file.string() +
                           " first (nothing was written)");
        if (r.result != Launcher::CheckErrorType::None)
            return R::Fail(who + " finds no entry for its version in the new document (nothing was written)");
        if (r.appRange != e.appRange)
            return R::Fail(who + " would take the entry for " + r.appRange +
                           ", which comes earlier in the document (the first entry whose range holds the app version "
                           "wins): narrow or remove that entry first (nothing was written)");
        if (r.resVer != want || r.patch != wantPatch)
            return R::Fail(who + " reads resVer \"" + r.resVer + "\" and patch \"" + r.patch + "\" where \"" + want +
                           "\" and \"" + wantPatch + "\" were written (nothing was written)");
    }
    if (existed && changes.empty() && !created) return std::string("unchanged: " + sectionName + " " + e.appRange + " in " + file.string());
    if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
    if (auto st = plat::WriteFileAtomic(file, text); !st) return R::Fail(st.error());
    std::string head = (created ? "added " : "updated ") + sectionName + " " + e.appRange + " in " + file.string();
    return head + changes + "\n  the launcher fetches " + wantPatch + "/" + e.platform + "/" + want + "/<file>";
}

}  // namespace qelpkg
