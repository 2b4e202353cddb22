/*
 * Runs the resource update of the main package as a routine, reached through Launch or through
 * LaunchByTask, which wraps it in a task to poll or await. Both share UpdateMainPackage, which
 * starts the asset system, awaits the patch operation and sets the default package.
 */
#include "patch/AppResMgr.h"

#include "launcher_core/DefLauncher.h"
#include "patch/PatchOperation.h"
#include "platform/assets/AssetSystem.h"
#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/messaging/EventBus.h"
#include "version/GameVerMgr.h"

namespace qel {
namespace {
// A destroyed component is reported as gone, never handed out.
plat::Weak<AppResMgr> g_inst;
}  // namespace

// A recorded message wins; without one, a failed task means its routine ended before Complete or
// Fail ran.
std::string ResLaunchTask::Error() const {
    if (!_error.empty()) return _error;
    if (IsFailed()) return "the resource launch was stopped before it completed (its AppResMgr was destroyed)";
    return {};
}

AppResMgr* AppResMgr::Inst() { return g_inst.Get(); }

void AppResMgr::Awake() {
    g_inst.Reset(this);
    plat::Application::SetRunInBackground(true);
}

plat::Routine AppResMgr::Launch() {
    loaded = false;
    // Overwrites any play mode set earlier; LaunchByTask keeps it.
    playMode = Launcher::GameVerMgr::Inst().IsCloseHf() ? plat::AssetPlayMode::Offline : plat::AssetPlayMode::Host;
    if (!plat::EventBus::Initialize()) {
        plat::Log::Error("AppResMgr.Launch: the event bus is already initialised, so the resource launch has run "
                         "before in this process; it runs once per process");
        co_return;
    }
    co_await UpdateMainPackage();
}

plat::Routine AppResMgr::UpdateMainPackage() {
    plat::AssetSystem::Initialize();
    auto operation = std::make_shared<PatchOperation>(DefLauncher::MainPkgName, playMode);
    // Stored before the start, so that Operation() already returns this operation while the first
    // node runs.
    _operation = operation;
    plat::AssetSystem::StartOperation(operation);  // the first node starts inside this call
    co_await operation;
    plat::AssetSystem::SetDefaultPackage(plat::AssetSystem::GetPackage(DefLauncher::MainPkgName));
    loaded = true;
}

std::shared_ptr<ResLaunchTask> AppResMgr::LaunchByTask() {
    auto task = std::make_shared<ResLaunchTask>();
    // The routine holds its own shared pointer, so the task survives a caller that drops it.
    task->_routine = StartRoutine(RunLaunchTask(task));
    return task;
}

plat::Routine AppResMgr::RunLaunchTask(std::shared_ptr<ResLaunchTask> task) {
    loaded = false;
    // EditorSimulate goes ahead without initialising the event bus, so the once-per-process check
    // does not apply to it.
    if (playMode != plat::AssetPlayMode::EditorSimulate && !plat::EventBus::Initialize()) {
        task->Fail("AppResMgr.LaunchByTask: the event bus is already initialised, so the resource launch has run "
                   "before in this process; it runs once per process");
        co_return;
    }
    co_await UpdateMainPackage();
    co_await plat::NextFrame{};
    task->Complete();
}

}  // namespace qel
