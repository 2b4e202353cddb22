#pragma once
// What the patch nodes share: blackboard reads, the package look-up and the step
// routine each waiting node runs on AppResMgr.
#include <memory>
#include <string>

#include "platform/assets/ResourcePackage.h"
#include "platform/engine/Routine.h"
#include "platform/messaging/NodeStateMachine.h"

namespace qel::patchnode {

std::string BlackboardString(plat::NodeStateMachine& machine, const std::string& key);
plat::AssetPlayMode BlackboardPlayMode(plat::NodeStateMachine& machine);
// The package named by "PackageName", without creating it; null when there is none.
std::shared_ptr<plat::ResourcePackage> FindPackage(plat::NodeStateMachine& machine);

// The manifest step of this run has succeeded for the version the run learned: only then
// does a downloader know what the device lacks. A manifest stored by an earlier start,
// or built into the app, does not count; "ManifestVersion" is set by the manifest node
// and cleared when the package is initialised again.
void SetManifestStepDone(plat::NodeStateMachine& machine, const std::string& version);
bool ManifestStepDone(plat::NodeStateMachine& machine);

// A node's step routine on AppResMgr::Inst(). Entering the node again stops the
// routine of the earlier entry first, so that one entry never acts twice; the
// routine is stopped too when the node goes.
class NodeRoutine {
public:
    NodeRoutine() = default;
    ~NodeRoutine() { Stop(); }
    NodeRoutine(const NodeRoutine&) = delete;
    NodeRoutine& operator=(const NodeRoutine&) = delete;

    // False, with an error line naming `node`, when there is no AppResMgr to run it.
    bool Start(plat::Routine routine, const char* node);
    void Stop() { _handle.Stop(); }

private:
    plat::RoutineHandle _handle;
};

}  // namespace qel::patchnode
