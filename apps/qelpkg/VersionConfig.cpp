/*
 * Adds or changes one entry of the launcher's version configuration, a JSON document whose
 * sections hold entries by app version range. EditVersionConfig makes and locks the folder;
 * EditLocked then reads the file, edits the document in memory and writes it once its checks pass.
 * Those checks look for the built resource version on a CDN folder in sight and run the launcher's
 * own GameVerMgr over the new text, so a document it reads differently is refused. CheckEditValues
 * looks at the option values alone and belongs before EditVersionConfig, which does not repeat its
 * tests.
 */
#include "VersionConfig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "platform/core/Files.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/Text.h"
#include "launcher_core/DefLauncher.h"
#include "platform/assets/package/PackageManifest.h"
#include "platform/engine/Application.h"
#include "version/GameVerMgr.h"
#include "version/VersionUtils.h"

namespace fs = std::filesystem;
using plat::Json;

namespace qelpkg {

namespace {

bool IsHttpUrl(const std::string& u) { return u.rfind("http://", 0) == 0 || u.rfind("https://", 0) == 0; }

// The launcher replaces "{cdnDomain}" only; any other {word} reaches the network as it is.
std::string UnknownPlaceholder(const std::string& value) {
    static const std::regex placeholder("\\{[^{}]*\\}");
    for (std::sregex_iterator it(value.begin(), value.end(), placeholder), end; it != end; ++it)
        if (it->str() != "{cdnDomain}") return it->str();
    return "";
}

// Returns the fault as a message that names `option`, or "" when the range is sound. "1.0.0-1.9.9"
// splits at its first dash into "1.0.0" and "1.9.9"; equal ends are allowed.
std::string RangeFault(const std::string& range, const char* option) {
    size_t dash = range.find('-');
    auto lo = Launcher::VersionUtils::Parse(range.substr(0, dash));
    auto hi = dash == std::string::npos ? std::nullopt : Launcher::VersionUtils::Parse(range.substr(dash + 1));
    // Without a dash `hi` stays empty, which already makes this a fault. The last test catches a
    // second dash, as in "1.0-1.5-2.0".
    if (!lo || !hi || range.find('-', dash + 1) != std::string::npos)
        return std::string(option) + " \"" + range +
               "\" is not MIN-MAX of dotted versions (two to four numbers, e.g. 1.0.0-1.9.9)";
    if (*hi < *lo) return std::string(option) + " \"" + range + "\" ends below its start";
    return "";
}

// The path part of an http(s) URL ("http://{cdnDomain}/patch" -> "patch"), without the leading "/".
std::string UrlPath(const std::string& url) {
    size_t scheme = url.find("://");
    size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (slash == std::string::npos) return "";
    std::string path = url.substr(slash + 1);
    // Cuts a query or fragment off; when there is neither, find_first_of gives npos and substr
    // keeps the whole path.
    return path.substr(0, path.find_first_of("?#"));
}

// An exclusive advisory lock on a folder, held while it lives (closing the descriptor
// releases it); waits for another holder at most `seconds`.
class FolderLock {
public:
    // Polls with a non-blocking flock, because a blocking one has no time limit. The first try
    // comes before any look at the clock, so a free folder is locked even with `seconds` at 0. On
    // failure the local lock's destructor closes the descriptor.
    static plat::Result<FolderLock> Take(const fs::path& folder, double seconds) {
        using R = plat::Result<FolderLock>;
        // O_CLOEXEC keeps the descriptor out of programs this process may start; an inherited copy
        // would hold the lock after this object has closed its own.
        FolderLock lock(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (lock._fd < 0) return R::Fail("cannot open the folder " + folder.string() + ": " + std::strerror(errno));
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (::flock(lock._fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until)
                return R::Fail("another qelpkg config is still editing a file in " + folder.string() + " after " +
                               std::to_string(int(seconds)) + " s; wait for it to end and run again");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return lock;
    }
    // Leaves -1 behind, so the moved-from object closes nothing. Without that, its destructor
    // would close the descriptor the new owner relies on and release the lock early.
    FolderLock(FolderLock&& o) noexcept : _fd(std::exchange(o._fd, -1)) {}
    FolderLock& operator=(FolderLock&&) = delete;
    ~FolderLock() {
        if (_fd >= 0) ::close(_fd);
    }

private:
    explicit FolderLock(int fd) : _fd(fd) {}
    int _fd;
};

constexpr double kLockWaitSeconds = 30;

// Gives a value as comparable text: a string without its quotes, anything else as JSON, so the
// number 12 becomes "12". A missing key gives "", the same as an empty string. The contains test
// must come first, since reading an absent key of a const object is undefined.
std::string TextOf(const Json& entry, const char* key) {
    if (!entry.contains(key)) return "";
    const Json& v = entry[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// What the launcher on `platform` with app version `appVer` takes from `doc`.
struct ReadBack {
    // None means the reader accepted the document and found an entry; only then are appRange,
    // resVer and patch filled. `why` holds the logged errors, joined by spaces.
    Launcher::CheckErrorType result = Launcher::CheckErrorType::None;
    std::string appRange, resVer, patch, why;
};

// Runs the real reader in this process on text that is not on disk yet. Application and GameVerMgr
// keep process-wide state, so this replaces whatever they held, and calls must not overlap.
ReadBack ReadAsLauncher(const std::string& platform, const std::string& appVer, const std::string& doc) {
    plat::Application::Reset();
    plat::RuntimePlatform rp{};
    plat::ParseRuntimePlatform(platform, rp);
    plat::Application::SetPlatform(rp);
    Launcher::GameVerMgr::ResetInstance();
    // A presenter that does nothing: the reader's messages must not wait for an answer in a
    // command-line tool.
    Launcher::GameVerMgr::SetMessageBoxPresenter([](const std::string&, std::function<void()>, bool) {});
    auto& mgr = Launcher::GameVerMgr::Inst();
    // The reader needs an app config before the version document. Here `appVer` is the value that
    // matters, since it decides which entry matches.
    mgr.ReadAppConfigText(Json{{"urlServer", "http://{cdnDomain}/cfg.json"}, {"appVer", appVer}}.dump());
    // Set up after the app config was read, so `why` gathers errors about the version document
    // alone.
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
    // Drops the instance, so the next call does not start with this document's entry.
    Launcher::GameVerMgr::ResetInstance();
    return r;
}

}  // namespace

// Gives the name for a new section. EditLocked also searches with it, in lower case and as a part
// of the key.
std::string SectionFor(const std::string& platform) {
    if (platform == "android") return "Android";
    if (platform == "ios") return "iOS";
    return "Unknown Platform";  // webgl and pc: the launcher knows no other name for them
}

// Returns the first fault found, or "" when the values can be used. It reads no file. EditLocked
// splits appRange at its dash without testing it again, so a range must have passed here first.
std::string CheckEditValues(const ConfigEntryEdit& e) {
    if (!plat::IsKnownPlatform(e.platform)) return "unknown --platform \"" + e.platform + "\" (use android, ios, webgl or pc)";
    if (auto fault = RangeFault(e.appRange, "--app-range"); !fault.empty()) return fault;
    if (e.before) {
        if (auto fault = RangeFault(*e.before, "--before"); !fault.empty()) return fault;
        if (*e.before == e.appRange) return "--before names the entry's own range " + e.appRange;
    }
    // Pairs each option name with a pointer to its optional, so in the loop `*value` asks whether
    // the option was given and `**value` is its text.
    const std::pair<const char*, const std::optional<std::string>*> urls[] = {
        {"--patch", &e.patch}, {"--download", &e.download}, {"--server-list", &e.serverList},
        {"--notice-url", &e.noticeUrl}};
    for (auto& [option, value] : urls)
        if (*value)
            if (auto p = UnknownPlaceholder(**value); !p.empty())
                return std::string(option) + " holds the placeholder " + p +
                       ", which the launcher does not replace; the only placeholder is {cdnDomain}";
    // This text later names a folder below the platform folder, where EditLocked looks for the
    // built version.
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

namespace {

// Where the entry's package must be built: ROOT/<patch path>/<platform>/, or empty when no
// CDN folder is in sight. A --cdn-root without that folder is an error.
plat::Result<fs::path> PlatformFolder(const fs::path& file, const ConfigEntryEdit& e, const std::string& patch) {
    const fs::path tail = fs::path(UrlPath(patch)) / e.platform;
    std::error_code ec;
    // A folder named by the user must fit, so a miss is an error. The guesses below may miss
    // without one, which yields an empty path and skips the check for a built version.
    if (!e.cdnRoot.empty()) {
        fs::path folder = (e.cdnRoot / tail).lexically_normal();
        if (!fs::is_directory(folder, ec))
            return plat::Result<fs::path>::Fail("--cdn-root " + e.cdnRoot.string() + " has no folder " + tail.string() +
                                                "/ (the patch URL's path and the platform); pass the CDN folder "
                                                "that holds it (nothing was written)");
        return folder;
    }
    fs::path here = fs::absolute(file, ec).parent_path();
    // Tries the configuration file's own folder, then the one above. For /srv/cdn/cfg/v.json and
    // the tail patch/android that is /srv/cdn/cfg/patch/android, then /srv/cdn/patch/android.
    for (const fs::path& root : {here, here.parent_path()})
        if (fs::is_directory(root / tail, ec)) return (root / tail).lexically_normal();
    return fs::path();
}

// Lists, for an error message, the subfolders that hold the main package's version file. The order
// is that of text, so "1.0.10" stands before "1.0.9". A folder that cannot be read gives "none".
std::string BuiltVersions(const fs::path& platformFolder) {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string versionFile = plat::VersionFileName(qel::DefLauncher::MainPkgName);
    for (fs::directory_iterator it(platformFolder, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(it->path() / versionFile, ec)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? "none" : out;
}

// Must run with the folder lock held, since it reads, changes and replaces the file as one step.
// The write is the last action that can fail, so each earlier error leaves the file as it was.
plat::Result<std::string> EditLocked(const fs::path& file, const ConfigEntryEdit& e) {
    using R = plat::Result<std::string>;
    // A file that does not exist yet is treated as an empty object, so the first entry also
    // creates its section.
    Json doc = Json::object();
    std::error_code ec;
    bool existed = fs::exists(file, ec);
    if (existed) {
        auto text = plat::ReadFile(file);
        if (!text) return R::Fail(text.error());
        try {
            doc = Json::parse(*text);
        } catch (const Json::parse_error& err) {
            // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
            std::string what = err.what();
            if (auto at = what.find(" at line "); at != std::string::npos) what = what.substr(at + 4);
            return R::Fail(file.string() + " is not JSON: " + what + "; fix it or pass another --file (it was left "
                           "as it is)");
        }
        if (!doc.is_object())
            return R::Fail(file.string() + " is JSON but not an object, so it is not a version configuration; fix it "
                           "or pass another --file (it was left as it is)");
    }

    // The entries of this range and of --before in the sections the launcher examines, in document order.
    const std::string name = plat::Lower(SectionFor(e.platform));
    // These pointers lead into `doc`, so no key may be added to it while they are in use. The only
    // insertion of a key happens when no section matched, and firstSection is set anew right after
    // it.
    Json* firstSection = nullptr;
    std::string sectionName;
    Json* entrySection = nullptr;
    size_t entryIndex = 0;
    Json* beforeSection = nullptr;
    size_t beforeIndex = 0;
    std::string beforeSectionName;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        // A key matches when it contains the name in any letter case: "Android" and "android_test"
        // both count for android. A matching key whose value is not an array is passed over.
        if (plat::Lower(it.key()).find(name) == std::string::npos || !it.value().is_array()) continue;
        if (!firstSection) {
            firstSection = &it.value();
            sectionName = it.key();
        }
        for (size_t i = 0; i < it.value().size(); ++i) {
            const Json& el = it.value()[i];
            if (!el.is_object()) continue;
            // Ranges are compared as text, so "1.0-1.9" and "1.0.0-1.9.0" are different entries.
            // With duplicates the first one is edited. sectionName then moves from the first
            // matching section to the one that holds the entry.
            if (!entrySection && TextOf(el, "appRange") == e.appRange) {
                entrySection = &it.value();
                entryIndex = i;
                sectionName = it.key();
            }
            if (e.before && !beforeSection && TextOf(el, "appRange") == *e.before) {
                beforeSection = &it.value();
                beforeIndex = i;
                beforeSectionName = it.key();
            }
        }
    }
    if (e.before && !beforeSection)
        return R::Fail("--before " + *e.before + ": there is no entry for " + *e.before + " under \"" +
                       (sectionName.empty() ? SectionFor(e.platform) : sectionName) + "\" in " + file.string() +
                       " (nothing was written)");

    std::string changes;
    const bool created = entrySection == nullptr;
    Json entry;
    // A new entry has no old values to fall back on, so these three options are required; the
    // other fields start empty. The message names all the missing options at once.
    if (created) {
        std::string missing;
        if (!e.resVer) missing += " --res-ver";
        if (!e.patch) missing += " --patch";
        if (!e.download) missing += " --download";
        if (!missing.empty())
            return R::Fail("there is no entry for " + e.appRange + " under \"" + (sectionName.empty() ? SectionFor(e.platform) : sectionName) +
                           "\" in " + file.string() + "; a new entry needs" + missing);
        entry = Json{{"appRange", e.appRange}, {"download", ""}, {"patch", ""}, {"resVer", ""},
                     {"serverList", ""}, {"sdk", ""}, {"noticeUrl", ""}};
    } else {
        // A copy, because a move erases the original from its array before inserting this one.
        // Fields that no option names are carried over unchanged.
        entry = (*entrySection)[entryIndex];
    }
    const std::pair<const char*, const std::optional<std::string>*> values[] = {
        {"download", &e.download}, {"patch", &e.patch},   {"resVer", &e.resVer},
        {"serverList", &e.serverList}, {"sdk", &e.sdk}, {"noticeUrl", &e.noticeUrl}};
    for (auto& [key, value] : values) {
        if (!*value) continue;
        std::string old = TextOf(entry, key);
        // Records real differences only, one line each, such as "resVer: 1.0.3 -> 1.0.4". The
        // record also decides later whether the file needs writing.
        if (!created && old != **value) changes += std::string("\n  ") + key + ": " + old + " -> " + **value;
        entry[key] = **value;
    }

    // Where the entry goes: its own place, the end of the first section, or before --before.
    bool moved = false;
    if (beforeSection) {
        // The first entry whose range fits wins, so standing anywhere ahead of the --before entry
        // is enough; such an entry keeps its index and does not count as moved.
        if (!created && entrySection == beforeSection && entryIndex < beforeIndex) {
            (*entrySection)[entryIndex] = entry;  // already before it
        } else {
            if (!created) {
                entrySection->erase(entryIndex);
                if (entrySection == beforeSection && entryIndex < beforeIndex) --beforeIndex;
                moved = true;
            }
            // Inserting at beforeIndex pushes the --before entry one place back. An entry from
            // another section ends up in this one, so sectionName follows it for the report.
            beforeSection->insert(beforeSection->begin() + static_cast<std::ptrdiff_t>(beforeIndex), entry);
            sectionName = beforeSectionName;
        }
    } else if (created) {
        if (!firstSection) {
            sectionName = SectionFor(e.platform);
            doc[sectionName] = Json::array();
            firstSection = &doc[sectionName];
        }
        firstSection->push_back(entry);
    } else {
        (*entrySection)[entryIndex] = entry;
    }
    // Without this line a pure move would leave `changes` empty and be reported as unchanged, with
    // nothing written.
    if (moved) changes += "\n  moved before " + *e.before;
    // The launcher's reader is given this very string and the same string is written, so what was
    // checked is what lands on disk.
    std::string text = doc.dump(2) + "\n";

    // A resource version the apps would fetch must be on the CDN folder in sight.
    const std::string want = TextOf(entry, "resVer"), wantPatch = TextOf(entry, "patch");
    // An edit of, say, noticeUrl alone does not ask for a CDN folder, as the files the apps fetch
    // stay the same.
    if (created || e.resVer || e.patch) {
        auto folder = PlatformFolder(file, e, wantPatch);
        // Comes before allowUnbuilt is looked at: a --cdn-root that lacks the folder fails even
        // with --allow-unbuilt.
        if (!folder) return R::Fail(folder.error());
        const std::string versionFile = plat::VersionFileName(qel::DefLauncher::MainPkgName);
        if (!folder->empty() && !e.allowUnbuilt && !fs::is_regular_file(*folder / want / versionFile, ec))
            return R::Fail("resVer " + want + " is not built in " + folder->string() + "/ (there is no " + want + "/" +
                           versionFile + "; built there: " + BuiltVersions(*folder) +
                           "): build it first with qelpkg build, or pass --allow-unbuilt when it is published "
                           "elsewhere (nothing was written)");
    }

    // The launcher's own reader, at both ends of the range, must land on this entry.
    size_t dash = e.appRange.find('-');
    // For "1.0.0-1.9.9" the reader runs as app 1.0.0 and then as app 1.9.9. An earlier entry for
    // "1.5.0-2.0.0" would pass the first run and be caught by the second.
    for (const std::string& appVer : {e.appRange.substr(0, dash), e.appRange.substr(dash + 1)}) {
        ReadBack r = ReadAsLauncher(e.platform, appVer, text);
        std::string who = "the launcher (--platform " + e.platform + ", app " + appVer + ")";
        if (r.result == Launcher::CheckErrorType::ParseServiceConfigFailed)
            return R::Fail(who + " cannot use the document: " + r.why + " — fix that entry of " + file.string() +
                           " first (nothing was written)");
        if (r.result != Launcher::CheckErrorType::None)
            return R::Fail(who + " finds no entry for its version in the new document (nothing was written)");
        // Tested before resVer and patch, so an overlap is reported as such, with the range to
        // pass to --before, and not as a mismatch of values.
        if (r.appRange != e.appRange)
            return R::Fail(who + " would take the entry for " + r.appRange +
                           ", which comes earlier in the document (the first entry whose range holds the app version "
                           "wins): place this one before it with --before " + r.appRange +
                           ", or narrow or remove that entry (nothing was written)");
        if (r.resVer != want || r.patch != wantPatch)
            return R::Fail(who + " reads resVer \"" + r.resVer + "\" and patch \"" + r.patch + "\" where \"" + want +
                           "\" and \"" + wantPatch + "\" were written (nothing was written)");
    }
    // Leaves the file untouched, formatting included, though `text` may be laid out differently.
    // `created` is tested too, because a new entry records no changes.
    if (existed && changes.empty() && !created)
        return std::string("unchanged: " + sectionName + " " + e.appRange + " in " + file.string());
    if (auto st = plat::WriteFileAtomic(file, text); !st) return R::Fail(st.error());
    std::string head = (created ? "added " : "updated ") + sectionName + " " + e.appRange +
                       (created && e.before ? " before " + *e.before : "") + " in " + file.string();
    return head + changes + "\n  the launcher fetches " + wantPatch + "/" + e.platform + "/" + want + "/<file>";
}

}  // namespace

// Returns the report to print, or the reason for a failure. The folder is made first, since the
// lock needs an existing folder to open.
plat::Result<std::string> EditVersionConfig(const fs::path& file, const ConfigEntryEdit& e) {
    // The folder is locked, not the file: the file is replaced by a rename, and a lock
    // on the replaced file would not hold back a run that opens the new one.
    fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    bool madeFolder = false;
    if (!fs::is_directory(folder, ec)) {
        madeFolder = fs::create_directories(folder, ec);
        if (ec) return plat::Result<std::string>::Fail("cannot make the folder " + folder.string() + ": " + ec.message());
    }
    // Lives until the function returns, so it covers both the read and the replacement. Otherwise
    // two runs could start from the same old text, and the later write would drop the other's
    // entry.
    auto lock = FolderLock::Take(folder, kLockWaitSeconds);
    if (!lock) return plat::Result<std::string>::Fail(lock.error());
    auto r = EditLocked(file, e);
    if (!r && madeFolder) fs::remove(folder, ec);  // only when still empty
    return r;
}

}  // namespace qelpkg
