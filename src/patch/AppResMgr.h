// patch: the resource update of the package "MainPkg": the resource manager that
// launches it, the patch operation with its state machine over the eight patch
// nodes, and the two name-only components. May include the platform layer (core,
// engine, messaging, assets, bridge), the version library, the launcher's SDK helper
// and patch/events; never the ui library (the start panel talks to it by messages).
//
//   auto* res = AppResMgr::Inst();               // the component on the launcher's object
//   co_await res->Launch();                      // inside a routine: update "MainPkg"
//   if (res->Operation()) { /* the patch operation and its node */ }
#pragma once
#include <memory>
#include <string>

#include "platform/assets/AssetOperation.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace qel {

// The awaitable result of AppResMgr::LaunchByTask: done once the launch completed or
// failed; a routine may `co_await` it.
class PatchOperation;

class ResLaunchTask {
public:
    bool IsDone() const { return _done || _routine.IsDone(); }
    // Failed also when the launch routine was stopped before it completed (its
    // component went away).
    bool IsFailed() const { return _failed || (!_done && _routine.IsDone()); }
    bool IsSucceeded() const { return _done && !_failed; }
    std::string Error() const;

private:
    friend class AppResMgr;
    void Complete() { _done = true; }
    void Fail(std::string error) {
        _error = std::move(error);
        _failed = _done = true;
    }
    bool _done = false;
    bool _failed = false;
    std::string _error;
    plat::RoutineHandle _routine;
};

// The launcher scene's resource manager: brings "MainPkg" up to date, and hosts the
// step routines of the patch nodes.
class AppResMgr : public plat::Component {
public:
    // The component, or null before the launcher scene exists (and once it is gone).
    static AppResMgr* Inst();

    plat::AssetPlayMode playMode = plat::AssetPlayMode::Host;
    bool loaded = false;

    // Chooses the play mode, initialises the event bus and the asset manager, runs the
    // patch operation on "MainPkg" and makes it the default package.
    plat::Routine Launch();
    // The same as a task, with the current `playMode`; completes on a later frame.
    std::shared_ptr<ResLaunchTask> LaunchByTask();

    // The patch operation of the running or the last launch (diagnostics, tests).
    std::shared_ptr<PatchOperation> Operation() const { return _operation; }

protected:
    void Awake() override;

private:
    // Initialise the manager, run the patch operation on "MainPkg", make it the default.
    plat::Routine UpdateMainPackage();
    plat::Routine RunLaunchTask(std::shared_ptr<ResLaunchTask> task);

    std::shared_ptr<PatchOperation> _operation;
};

}  // namespace qel
