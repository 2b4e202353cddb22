#include "patch/PatchNodeSupport.h"

#include <any>

#include "patch/AppResMgr.h"
#include "platform/assets/AssetSystem.h"
#include "platform/core/Log.h"

namespace qel::patchnode {

std::string BlackboardString(plat::NodeStateMachine& machine, const std::string& key) {
    auto v = machine.GetBlackboardValue(key);
    if (auto* s = std::any_cast<std::string>(&v)) return *s;
    return {};
}

plat::AssetPlayMode BlackboardPlayMode(plat::NodeStateMachine& machine) {
    auto v = machine.GetBlackboardValue("PlayMode");
    if (auto* m = std::any_cast<plat::AssetPlayMode>(&v)) return *m;
    return plat::AssetPlayMode::Custom;
}

std::shared_ptr<plat::ResourcePackage> FindPackage(plat::NodeStateMachine& machine) {
    return plat::AssetSystem::GetPackage(BlackboardString(machine, "PackageName"));
}

void SetManifestStepDone(plat::NodeStateMachine& machine, const std::string& version) {
    machine.SetBlackboardValue("ManifestVersion", version);
}

bool ManifestStepDone(plat::NodeStateMachine& machine) {
    auto* done = machine.Blackboard<std::string>("ManifestVersion");
    auto* asked = machine.Blackboard<std::string>("PackageVersion");
    return done && asked && !done->empty() && *done == *asked;
}

bool NodeRoutine::Start(plat::Routine routine, const char* node) {
    Stop();
    AppResMgr* host = AppResMgr::Inst();
    if (!host) {
        plat::Log::Error(plat::Format("{0}: there is no AppResMgr to run the patch step on; the launcher scene "
                                      "must hold one AppResMgr component",
                                      node));
        return false;
    }
    _handle = host->StartRoutine(std::move(routine));
    return true;
}

}  // namespace qel::patchnode
