/*
 * Names the launcher's text keys as compile-time strings, so a caller can hand one to
 * AppLanguageMgr::Lang and a content check can walk the whole set through All. The strings are
 * look-up keys for the language's JSON table, not texts to show, although Lang returns the key
 * itself when it finds no text.
 */
#pragma once

namespace qel {

// The launcher's text keys; each constant's value is its own name, so a caller
// may pass either the constant or the literal.
class DefAppLang {
public:
    // A misspelt constant stops the build, while a misspelt literal compiles and shows only at run
    // time, as its own key.
    static constexpr const char* FailedInitPackage = "FailedInitPackage";
    static constexpr const char* StepInitPackage = "StepInitPackage";
    static constexpr const char* StepRequestPackageVersion = "StepRequestPackageVersion";
    static constexpr const char* StepUpdatePackageManifest = "StepUpdatePackageManifest";
    static constexpr const char* StepCreateDownloader = "StepCreateDownloader";
    static constexpr const char* StepDownloadPackageFiles = "StepDownloadPackageFiles";
    static constexpr const char* StepDownloadPackageOver = "StepDownloadPackageOver";
    static constexpr const char* StepClearCacheBundle = "StepClearCacheBundle";
    static constexpr const char* StepStartGame = "StepStartGame";
    static constexpr const char* NewDownloadTips = "NewDownloadTips";
    static constexpr const char* FailedPackageVersionRequest = "FailedPackageVersionRequest";
    static constexpr const char* FailedPackageManifestUpdate = "FailedPackageManifestUpdate";
    static constexpr const char* FailedDownloadFile = "FailedDownloadFile";
    static constexpr const char* OK = "OK";
    static constexpr const char* Reconnect = "Reconnect";
    static constexpr const char* UpdateApp = "UpdateApp";
    // A key added here needs an entry in All too: nothing ties the two lists together, and a walk
    // over All would pass over it.
    static constexpr const char* NetworkRetry = "NetworkRetry";

    // Every key above, in declaration order (content checks walk it).
    static constexpr const char* All[] = {
        FailedInitPackage,        StepInitPackage,         StepRequestPackageVersion,   StepUpdatePackageManifest,
        StepCreateDownloader,     StepDownloadPackageFiles, StepDownloadPackageOver,    StepClearCacheBundle,
        StepStartGame,            NewDownloadTips,         FailedPackageVersionRequest, FailedPackageManifestUpdate,
        FailedDownloadFile,       OK,                      Reconnect,                   UpdateApp,
        NetworkRetry,
    };
};

}  // namespace qel
