/*
 * Keeps the list of running operations and the named packages, and drives the operations from two
 * engine pumps. StartOperation runs OnStart at once; after that Pump gives each Processing
 * operation an update per frame, and IdlePump serves those the frame has not updated yet. The
 * per-operation _work flag and _updatedInFrame stamp coordinate the two. All of it shares one
 * State, which Destroy empties.
 */
#include "platform/assets/AssetSystem.h"

#include <algorithm>
#include <utility>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/OffMainThread.h"

namespace plat {

namespace {
struct State {
    bool initialized = false;
    Engine* engine = nullptr;
    int pumpId = 0;
    std::vector<std::shared_ptr<AssetOperation>> running;
    std::map<std::string, std::shared_ptr<ResourcePackage>> packages;
    std::shared_ptr<ResourcePackage> defaultPackage;
};
State& S() {
    static State s;
    return s;
}

// Off-thread work started inside an operation's callback reports to that operation.
class WorkScope {
public:
    explicit WorkScope(const std::shared_ptr<std::atomic<int>>& state)
        : _previous(std::exchange(detail::CurrentWorkState(), state)) {}
    ~WorkScope() { detail::CurrentWorkState() = std::move(_previous); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;

private:
    std::shared_ptr<std::atomic<int>> _previous;
};

// Lets a load that cannot begin fail like any other: the caller gets a handle with status, error
// and callbacks instead of null.
class FailedHandle : public AssetHandle {
public:
    FailedHandle(std::string name, AssetType type, std::string error) : AssetHandle(std::move(name), type) {
        _err = std::move(error);
    }
    void OnStart() override { Finish(AssetOperationStatus::Failed, _err); }

private:
    std::string _err;
};
}  // namespace

bool AssetSystem::Initialize() {
    auto& s = S();
    if (s.initialized && s.engine == Engine::Current()) {
        Log::Warning("asset system: already initialised; the second initialisation changes nothing");
        return false;
    }
    // Reached when the current engine differs from the stored one, also if the system was first
    // initialised with no engine and one exists now. Destroy drops the packages as well, so they
    // must be created again.
    if (s.initialized) Destroy();  // the engine it was pumped by is gone
    s.initialized = true;
    s.engine = Engine::Current();
    if (s.engine) s.pumpId = s.engine->AddPump([] { Pump(); }, Engine::PumpOperations, [] { IdlePump(); });
    return true;
}

bool AssetSystem::IsInitialized() { return S().initialized; }

void AssetSystem::Destroy() {
    auto& s = S();
    // Completion callbacks run in the loop below and may start operations, which would grow
    // s.running and invalidate iterators into it. Hence the loop walks a list of its own.
    auto running = std::move(s.running);
    s.running.clear();
    for (auto& op : running)
        if (!op->IsDone()) {
            op->OnAbort();
            op->Finish(AssetOperationStatus::Failed, "aborted: the asset system was shut down");
        }
    // The stored engine is used only if it is still the current one; otherwise the pointer may
    // lead to an engine that no longer exists.
    if (s.engine && s.engine == Engine::Current() && s.pumpId) s.engine->RemovePump(s.pumpId);
    s.engine = nullptr;
    s.pumpId = 0;
    s.packages.clear();
    s.defaultPackage.reset();
    s.initialized = false;
}

void AssetSystem::StartOperation(std::shared_ptr<AssetOperation> op) {
    if (!op) return;
    if (op->Status() != AssetOperationStatus::None) {
        Log::Error("asset system: an operation can be started once only; this one is already " +
                   std::string(AssetOperationStatusName(op->Status())));
        return;
    }
    if (!S().initialized)
        Log::Warning("asset system: an operation was started before AssetSystem::Initialize; "
                     "it gets no per-frame update until the system is initialised");
    // Status and list entry come before OnStart, which may finish the operation right away. A
    // finished one simply stays in the list until the next pass erases it.
    op->_status = AssetOperationStatus::Processing;
    S().running.push_back(op);
    WorkScope scope(op->_work);
    op->OnStart();
}

void AssetSystem::Abort(const std::shared_ptr<AssetOperation>& op) {
    if (!op || op->IsDone()) return;
    // OnAbort goes first, so the subclass has stopped its work when the completion callbacks run.
    // Both pumps skip the operation from then on, and a late worker result is not picked up.
    op->OnAbort();
    op->Finish(AssetOperationStatus::Failed, "aborted");
}

size_t AssetSystem::RunningOperationCount() {
    auto& r = S().running;
    // Finished operations can linger in the list until a pass ends, so its size would count too
    // many.
    return size_t(std::count_if(r.begin(), r.end(), [](auto& o) { return !o->IsDone(); }));
}

void AssetSystem::Pump() {
    auto& s = S();
    // Operations started during this pass get their first update later.
    auto batch = s.running;
    const long frame = Time::frameCount();
    for (auto& op : batch) {
        // An operation earlier in the batch may have aborted or finished this one.
        if (op->Status() != AssetOperationStatus::Processing) continue;
        op->_updatedInFrame = frame;
        // Only finished work is cleared; work that is still out keeps its mark.
        if (op->_work->load() == detail::kWorkIn) op->_work->store(detail::kWorkNone);
        WorkScope scope(op->_work);
        op->OnUpdate();
    }
    // Erases from the live list, not the batch, so operations started during the pass are kept.
    std::erase_if(s.running, [](auto& o) { return o->IsDone(); });
}

void AssetSystem::IdlePump() {
    // Operations started after this frame's pump may get this frame's one update in an
    // idle pass, so that they go on in this frame once their work is in: while work
    // they started off the main thread is still out, they wait for it. Those that the
    // pump updated wait for the next frame.
    auto& s = S();
    auto batch = s.running;
    const long frame = Time::frameCount();
    for (auto& op : batch) {
        // Say an operation starts in frame 7 after the pump, with its stamp at -1. Idle passes
        // skip it while its work is out; once the work is in, one pass updates it and stamps 7.
        // Later passes in frame 7 skip it, and Pump takes over in frame 8.
        if (op->Status() != AssetOperationStatus::Processing || op->_updatedInFrame == frame) continue;
        if (op->_work->load() == detail::kWorkOut) continue;
        op->_updatedInFrame = frame;
        // Cleared before OnUpdate, so that work started by this update can set a mark of its own.
        op->_work->store(detail::kWorkNone);
        WorkScope scope(op->_work);
        op->OnUpdate();
    }
    std::erase_if(s.running, [](auto& o) { return o->IsDone(); });
}

std::shared_ptr<ResourcePackage> AssetSystem::GetPackage(const std::string& name) {
    auto it = S().packages.find(name);
    return it == S().packages.end() ? nullptr : it->second;
}

// A name that is taken gives null, not the existing package; GetOrCreatePackage looks first and so
// avoids that case.
std::shared_ptr<ResourcePackage> AssetSystem::CreatePackage(const std::string& name) {
    if (GetPackage(name)) {
        Log::Error("asset system: package " + name + " exists already; look it up with GetPackage");
        return nullptr;
    }
    auto p = std::make_shared<ResourcePackage>(name);
    S().packages[name] = p;
    return p;
}

std::shared_ptr<ResourcePackage> AssetSystem::GetOrCreatePackage(const std::string& name) {
    if (auto p = GetPackage(name)) return p;
    return CreatePackage(name);
}

// The default is held apart from the name map, so it need not be registered there. Passing null
// unsets it, and LoadAssetAsync then returns failed handles.
void AssetSystem::SetDefaultPackage(std::shared_ptr<ResourcePackage> package) { S().defaultPackage = std::move(package); }
std::shared_ptr<ResourcePackage> AssetSystem::GetDefaultPackage() { return S().defaultPackage; }

// Never returns null for want of a default package: the FailedHandle has already failed by the
// time it is returned.
std::shared_ptr<AssetHandle> AssetSystem::LoadAssetAsync(const std::string& name, AssetType type, unsigned priority) {
    if (auto p = S().defaultPackage) return p->LoadAssetAsync(name, type, priority);
    std::shared_ptr<AssetHandle> h = std::make_shared<FailedHandle>(
        name, type, "cannot load " + name + ": no default package is set — set one with SetDefaultPackage");
    StartOperation(h);
    return h;
}

}  // namespace plat
