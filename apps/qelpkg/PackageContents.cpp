/*
 * Checks a package manifest against the launcher's list of code modules and its entry object, and
 * returns the faults as finished sentences. Each name is looked up across the bundles; a missing
 * asset gives one message and a wrong type another, so a name adds at most one line. Nothing is
 * changed or printed here.
 */
#include "PackageContents.h"

#include "launcher_core/DefLauncher.h"
#include "launcher_core/GamePackageContents.h"

namespace qelpkg {

namespace {
// Searches in manifest order and returns the first match. The pointer leads into `m`, so it holds
// only while the manifest lives unchanged.
const plat::PackageAsset* FindAsset(const plat::PackageManifest& m, std::string_view name) {
    for (const auto& b : m.bundles)
        for (const auto& a : b.assets)
            if (a.name == name) return &a;
    return nullptr;
}
}  // namespace

std::vector<std::string> MissingGameContents(const plat::PackageManifest& m) {
    std::vector<std::string> out;
    // For another package an empty result means "not checked", not "complete".
    if (m.package != qel::DefLauncher::MainPkgName) return out;
    using qel::GamePackageContents;
    for (std::string_view module : GamePackageContents::ModuleNames) {
        const auto* a = FindAsset(m, module);
        if (!a)
            out.push_back("the package lacks the code module " + std::string(module) +
                          ", which the launcher loads: put the file " + std::string(module) +
                          " at the top of the --input folder");
        else if (a->type == plat::PackageAssetType::Object)
            out.push_back("the code module " + std::string(module) +
                          " is typed \"object\"; the launcher loads it as a text asset: build without --object " +
                          std::string(module));
    }
    const std::string entry(GamePackageContents::EntryName);
    const auto* a = FindAsset(m, entry);
    if (!a)
        out.push_back("the package lacks the entry object " + entry +
                      ", which the launcher instantiates: put the file " + entry +
                      " (a scene-object description) at the top of the --input folder and pass --object " + entry);
    else if (a->type != plat::PackageAssetType::Object)
        out.push_back("the entry object " + entry + " is typed \"" + plat::PackageAssetTypeName(a->type) +
                      "\"; the launcher instantiates it as a scene object: pass --object " + entry);
    return out;
}

}  // namespace qelpkg
