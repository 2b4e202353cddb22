/*
 * Runs the frame loop over scene objects and their components: it creates them, calls their
 * callbacks in a fixed order, resumes their step routines and frees them. Run calls Step once per
 * frame and spends the rest of the frame in idle passes that take up work finished by other
 * threads. Destroying only marks an object or component as gone; FlushDestroyed frees the memory
 * at the end of Step, so pointers held further up the call stack stay valid until then. The static
 * Time and routine helpers reach the engine through one global pointer, and other threads reach
 * the loop through WakeIdle.
 */
#include "platform/engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cxxabi.h>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/Log.h"
#include "platform/engine/Application.h"
#include "platform/engine/FieldInfo.h"
#include "platform/engine/Gizmos.h"
#include "platform/engine/Gui.h"

namespace plat {
namespace {
// The engine behind Time and the detail helpers. The constructor sets it, and so do Step,
// IdlePass, Quit and DrawEditorGizmos, so with several engines the one that ran last is current.
Engine* g_current = nullptr;

std::string TypeName(const Component& c) {
    const char* raw = typeid(c).name();
    int status = 0;
    // The demangler allocates with malloc, hence std::free as the deleter. If it fails, the raw
    // type name is used.
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? readable.get() : raw;
}

// "WhiteBox::CharacterCtrl on 'Player'": which component of which object.
std::string Describe(const Component& c) { return TypeName(c) + " on '" + c.Owner().Name() + "'"; }

// Call this only inside a catch block: the bare throw raises the current exception again to find
// its type, and without one it ends the process.
std::string CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

// Game code throwing out of one callback must not end the frame loop: the engine logs
// it, naming what threw (`what` is called only then), and goes on with the frame.
template <class What, class F>
void Guarded(What&& what, F&& f) {
    try {
        f();
    } catch (...) {
        Log::Error(what() + " threw: " + CurrentExceptionText() + "; the engine goes on with the frame");
    }
}

// "Update of WhiteBox::CharacterCtrl on 'Player'".
auto CallbackOf(const char* callback, const Component* c) {
    // The text is built only after a throw. The component is still in memory then, even if it
    // destroyed itself, because freeing waits for FlushDestroyed.
    return [callback, c] { return std::string(callback) + " of " + Describe(*c); };
}
}  // namespace

// ---------------------------------------------------------------- Transform

void Transform::SetParent(Transform* parent) {
    // Local values stay as they are, so the object's world pose changes with its new parent. Only
    // the transform itself is refused as a parent; callers must not pass one of its descendants,
    // since the walks up to the root would then never end.
    if (parent == _parent || parent == this) return;
    if (_parent) std::erase(_parent->_children, this);
    _parent = parent;
    if (_parent) _parent->_children.push_back(this);
}

// Looks at direct children only and returns the first match in the order they were attached.
Transform* Transform::Find(std::string_view childName) const {
    for (auto* c : _children)
        if (c->Owner().Name() == childName) return c;
    return nullptr;
}

Mat4 Transform::LocalToWorld() const {
    // Read from right to left: a point is scaled, then rotated, then moved, and after that the
    // parent's matrix applies.
    Mat4 m = glm::translate(Mat4(1), localPosition) * glm::mat4_cast(localRotation) * glm::scale(Mat4(1), localScale);
    return _parent ? _parent->LocalToWorld() * m : m;
}
Vec3 Transform::Position() const { return Vec3(LocalToWorld()[3]); }
Quat Transform::Rotation() const { return _parent ? _parent->Rotation() * localRotation : localRotation; }
void Transform::SetPosition(Vec3 world) {
    if (!_parent) {
        localPosition = world;
        return;
    }
    // Undoes the parent's matrix: under a parent at x = 10 with scale 2, world x = 14 becomes
    // local x = 2.
    localPosition = Vec3(glm::inverse(_parent->LocalToWorld()) * Vec4(world, 1));
}

void Transform::SetRotation(Quat world) {
    localRotation = _parent ? glm::inverse(_parent->Rotation()) * world : world;
}

namespace {
// Brings an angle into 0 up to but not including 360: -90 becomes 270. A tiny negative angle plus
// 360 can round to exactly 360, which the last line turns into 0.
float Wrap360(float deg) {
    float a = std::fmod(deg, 360.f);
    if (a < 0) a += 360.f;
    return a >= 360.f ? 0.f : a;
}
}  // namespace

Quat Transform::EulerToQuat(Vec3 d) {
    Vec3 r = glm::radians(d);
    // The rotation about z applies first, then x, then y. QuatToEuler relies on this same order.
    return glm::angleAxis(r.y, Vec3(0, 1, 0)) * glm::angleAxis(r.x, Vec3(1, 0, 0)) * glm::angleAxis(r.z, Vec3(0, 0, 1));
}

Vec3 Transform::QuatToEuler(Quat q) {
    // m = Ry * Rx * Rz; glm stores columns, so m[c][r].
    glm::mat3 m = glm::mat3_cast(glm::normalize(q));
    // Rounding can push the matrix element slightly past 1, for which asin would return NaN.
    float sx = std::clamp(-m[2][1], -1.f, 1.f);
    float x = std::asin(sx), y, z;
    if (std::abs(sx) < 0.99999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {  // looking straight up or down: z folds into y
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return {Wrap360(glm::degrees(x)), Wrap360(glm::degrees(y)), Wrap360(glm::degrees(z))};
}

// ---------------------------------------------------------------- SceneObject

SceneObject::SceneObject(Engine& engine, std::string name) : _engine(engine), _name(std::move(name)), _transform(*this) {}
SceneObject::~SceneObject() = default;

// One inactive or destroyed ancestor is enough to make everything below it inactive.
bool SceneObject::ActiveInHierarchy() const {
    if (!_active || !_alive) return false;
    auto* p = _transform.Parent();
    return p ? p->Owner().ActiveInHierarchy() : true;
}

// Only the flag of the topmost ancestor counts, which is where DontDestroyOnLoad puts it.
bool SceneObject::SurvivesSceneChange() const {
    const SceneObject* o = this;
    while (o->_transform.Parent()) o = &o->_transform.Parent()->Owner();
    return o->_dontDestroy;
}

bool SceneObject::IsGone(const Component* c) { return c->IsDestroyed(); }

namespace {
// Lists the object first and then its descendants, so parents come before their children.
void CollectTree(SceneObject& o, std::vector<SceneObject*>& out) {
    out.push_back(&o);
    for (auto* c : o.GetTransform().Children()) CollectTree(c->Owner(), out);
}
}  // namespace

// Compares each object's effective state before and after the change and calls back only where it
// differs. A child switched off by its own flag is inactive both times when its parent is switched
// on, so its components hear nothing.
void SceneObject::SetActive(bool active) {
    if (_active == active || !_alive) return;
    std::vector<SceneObject*> tree;
    CollectTree(*this, tree);
    std::vector<bool> before;
    for (auto* o : tree) before.push_back(o->ActiveInHierarchy());
    _active = active;
    for (size_t i = 0; i < tree.size(); ++i) {
        bool now = tree[i]->ActiveInHierarchy();
        if (now == before[i]) continue;
        // Copy: callbacks may add components.
        std::vector<Component*> comps;
        for (auto& c : tree[i]->_components) comps.push_back(c.get());
        for (auto* c : comps) {
            if (c->IsDestroyed()) continue;
            if (now) {
                // A component that was never active still needs its whole creation, including
                // Awake and a place in the queue for Start; one that was needs only OnEnable.
                if (!c->_awoken) _engine.RunCreation(c);
                else if (c->_enabled) c->RunOnEnable();
            } else {
                c->RunOnDisable();
            }
        }
    }
}

Component* SceneObject::Attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    // Must be set before OnComponentAdded, which reads the owner and may run Awake right away.
    raw->_object = this;
    _components.push_back(std::move(c));
    _engine.OnComponentAdded(raw);
    return raw;
}

// ---------------------------------------------------------------- Component

Component::Component() = default;
Component::~Component() = default;

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled) return;
    _enabled = enabled;
    // While the component cannot run, only the flag changes. RunCreation and SetActive read it
    // later and call OnEnable if it is set.
    if (!_object || IsDestroyed() || !_awoken || !_object->ActiveInHierarchy()) return;
    if (enabled) RunOnEnable();
    else RunOnDisable();
}

void Component::RunOnEnable() {
    if (_enableCalled) return;
    // Set before the callback, so that a nested enable does not call OnEnable twice. With
    // RunOnDisable this keeps the two callbacks strictly alternating.
    _enableCalled = true;
    OnEnable();
}

void Component::RunOnDisable() {
    if (!_enableCalled) return;
    _enableCalled = false;
    OnDisable();
}

void Component::NotifyValuesEdited() {
    if (IsDestroyed()) return;
    Fields::ClampToRanges(*this);  // an editor never hands out a value beyond a field's range
    OnValuesEdited();
}

bool Component::IsActiveAndEnabled() const { return _alive && _enabled && _object && _object->ActiveInHierarchy(); }

// Returns an empty handle when the routine is invalid or the owner is inactive. Otherwise the
// component owns the routine through its root, and the returned handle only observes it.
RoutineHandle Component::StartRoutine(Routine routine) {
    if (!routine.Valid()) return {};
    if (IsDestroyed() || !_object || !_object->ActiveInHierarchy()) {
        Log::Error("a step routine cannot start on '" + (_object ? _object->Name() : std::string("?")) +
                   "': the object is inactive or destroyed");
        return {};
    }
    auto root = std::make_shared<RoutineRoot>();
    root->owner = this;
    root->routine = std::move(routine);
    // Linked before the first resume, because the routine may throw in that very first stretch and
    // unhandled_exception then looks up its root here.
    root->routine.Raw().promise().root = root;
    _routines.push_back(root);
    RoutineHandle handle{root};
    root->routine.Raw().resume();  // at once, up to the first wait
    return handle;
}

void Component::StopAllRoutines() {
    // Frames are destroyed at the end of the frame: a routine may be stopping itself.
    for (auto& r : _routines) r->stopped = true;
    // Tells FlushDestroyed that there are routines to drop, even if no component was destroyed.
    detail::NoteRoutineEnded();
}

void Component::OnMessage(std::string method, MessageHandler handler) { _messages[std::move(method)] = std::move(handler); }

bool Component::HandleMessage(const std::string& method, const std::string& arg) {
    auto it = _messages.find(method);
    if (it == _messages.end()) return false;
    auto fn = it->second;  // the handler may replace itself
    fn(arg);
    return true;
}

// ---------------------------------------------------------------- routines

bool RoutineHandle::IsDone() const {
    auto r = _root.lock();
    // A root that no longer exists counts as done, so a handle may outlive both routine and owner.
    return !r || r->done || r->stopped;
}
void RoutineHandle::Stop() {
    if (auto r = _root.lock()) r->stopped = true;
    detail::NoteRoutineEnded();
}

// An error ends only this routine. Marking the root as stopped makes ResumeWaits drop its
// remaining waits and lets FlushDestroyed free it.
void Routine::promise_type::unhandled_exception() {
    auto r = root.lock();
    Log::Error("a step routine of " + detail::DescribeOwner(r ? r->owner : nullptr) +
               " stopped on an error: " + CurrentExceptionText());
    if (r) r->stopped = true;
    detail::NoteRoutineEnded();
}

namespace detail {
std::string DescribeOwner(const Component* owner) { return owner ? Describe(*owner) : std::string("no component"); }
void RegisterWait(std::coroutine_handle<> h, const std::weak_ptr<RoutineRoot>& root, WaitKind kind,
                  std::function<bool()> ready, bool work) {
    if (auto* e = Engine::Current()) e->RegisterWait(h, root, kind, std::move(ready), work);
}
void NoteRoutineEnded() {
    if (g_current) g_current->_routinesEnded = true;
}
double ScaledTime() { return g_current ? g_current->time : 0; }
double RealTime() { return g_current ? g_current->realtimeSinceStartup : 0; }
long FrameCount() { return g_current ? g_current->frameCount : 0; }
}  // namespace detail

void Engine::RegisterWait(std::coroutine_handle<> h, std::weak_ptr<RoutineRoot> root, detail::WaitKind kind,
                          std::function<bool()> ready, bool work) {
    // End-of-frame waits are resumed once, after rendering and OnGUI. The others get their turn
    // after Update and also in idle passes.
    auto& list = kind == detail::WaitKind::EndOfFrame ? _endWaits : _frameWaits;
    list.push_back(Wait{h, std::move(root), std::move(ready), work});
}

// Repeats its pass over the waits until one resumes nothing. If A waits for B to end and B stands
// later in the list, the first pass keeps A and finishes B, and the second resumes A.
void Engine::ResumeWaits(std::vector<Wait>& list, bool idle) {
    // Waits registered while resuming wait for a later frame; an older wait whose
    // condition another resume made true (a routine ended) goes on in this frame.
    std::vector<Wait> pending;
    // Leaves the list empty, so waits registered by resumed routines collect there and are not
    // visited by the loop below.
    pending.swap(list);
    bool progress = true;
    while (progress && !pending.empty()) {
        progress = false;
        std::vector<Wait> keep;
        for (auto& w : pending) {
            auto r = w.root.lock();
            // Dropping the wait does not leak the coroutine: its frame belongs to the root, not to
            // the wait.
            if (!r || r->stopped || r->done) continue;
            // Between frames a condition that a routine already got past this frame
            // waits for the next one; work that is in goes on at once.
            if (idle && !w.work && r->resumedInFrame == frameCount) {
                keep.push_back(std::move(w));
                continue;
            }
            bool ready = true;
            if (w.ready) {
                try {
                    ready = w.ready();
                } catch (...) {
                    Log::Error("the wait condition of a step routine of " + detail::DescribeOwner(r->owner) +
                               " threw: " + CurrentExceptionText() + "; the routine stops");
                    r->stopped = true;
                    _routinesEnded = true;
                    continue;
                }
            }
            if (!ready) {
                keep.push_back(std::move(w));
                continue;
            }
            progress = true;
            // Noted before resuming, so that an idle pass in the same frame holds back this
            // routine's next wait unless that wait is for work.
            r->resumedInFrame = frameCount;
            w.h.resume();
        }
        pending.swap(keep);
    }
    // Older waits go in front of the new ones, so routines keep their order from frame to frame.
    pending.insert(pending.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    list.swap(pending);
}

// ---------------------------------------------------------------- Engine

Engine::Engine() {
    g_current = this;
    // Log handlers, like every other callback of the engine, run on this thread.
    Log::SetMainThread(&Engine::WakeIdle);
}

Engine::~Engine() {
    // Stop everything before objects go, so that no routine frame outlives its owner.
    for (auto& o : _objects)
        for (auto& c : o->_components) c->StopAllRoutines();
    for (auto& o : _objects) {
        for (auto& c : o->_components) {
            if (c->IsDestroyed()) continue;
            c->RunOnDisable();
            // OnDestroy goes only to components that had their Awake.
            if (c->_awoken) c->OnDestroy();
            c->_alive.reset();
        }
        o->_alive.reset();
    }
    // The waits hold bare coroutine handles, so they go before the frames those point to. The
    // frames in turn go while all objects still exist, since destroying a frame runs the
    // destructors of its locals.
    _frameWaits.clear();
    _endWaits.clear();
    for (auto& o : _objects)
        for (auto& c : o->_components) c->_routines.clear();
    _objects.clear();
    // Another engine may have become current in the meantime; its pointer is left alone.
    if (g_current == this) {
        g_current = nullptr;
        Log::ClearMainThread();
    }
}

Engine* Engine::Current() { return g_current; }

// The engine owns the object; the returned pointer is good until the object is destroyed and the
// frame's FlushDestroyed has run.
SceneObject* Engine::CreateObject(std::string name, Transform* parent) {
    auto o = std::make_unique<SceneObject>(*this, std::move(name));
    o->_sceneId = _sceneId;
    SceneObject* raw = o.get();
    if (parent) raw->_transform.SetParent(parent);
    _objects.push_back(std::move(o));
    return raw;
}

void Engine::OnComponentAdded(Component* c) {
    // While LoadScene builds, creation is put off, so that no Awake runs against a half-built
    // scene.
    if (_buildingScene) {
        _deferredCreation.push_back(c);
        return;
    }
    if (c->_object->ActiveInHierarchy()) RunCreation(c);
}

bool Engine::Runs(const Component* c) const { return _playing || c->RunsInEditMode(); }

void Engine::SetPlaying(bool playing) {
    if (_playing == playing) return;
    _playing = playing;
    if (!playing) return;
    // Collected first and created afterwards, because an Awake may add objects and so move the
    // vectors being walked. Turning play off sends no callbacks.
    std::vector<Component*> asleep;
    for (auto& o : _objects)
        if (!o->IsDestroyed() && o->ActiveInHierarchy())
            for (auto& c : o->_components)
                if (!c->IsDestroyed() && !c->_awoken) asleep.push_back(c.get());
    for (auto* c : asleep) RunCreation(c);
}

// Runs Awake at most once per component, then OnEnable if it is enabled, and queues Start for the
// next Step that finds it active. It does nothing outside play mode unless the component runs in
// edit mode.
void Engine::RunCreation(Component* c) {
    if (c->_awoken || c->IsDestroyed() || !Runs(c)) return;
    c->_awoken = true;
    Guarded(CallbackOf("Awake", c), [c] { c->Awake(); });
    // Awake may have destroyed the component or switched its object off.
    if (c->IsDestroyed() || !c->_object->ActiveInHierarchy()) return;
    if (c->_enabled) Guarded(CallbackOf("OnEnable", c), [c] { c->RunOnEnable(); });
    _pendingStart.emplace_back(c);
}

// Callbacks run while the component still counts as alive; only then do handles lose it. The
// memory stays until FlushDestroyed, so a component may destroy itself from its own callback.
void Engine::Destroy(Component* c) {
    if (!c || c->IsDestroyed()) return;
    c->StopAllRoutines();
    // A callback that throws still leaves the component destroyed.
    Guarded(CallbackOf("OnDisable", c), [c] { c->RunOnDisable(); });
    if (c->_awoken) Guarded(CallbackOf("OnDestroy", c), [c] { c->OnDestroy(); });
    c->_alive.reset();  // handles see it gone at once
    _destroyPending = true;
}

void Engine::Destroy(SceneObject* o) {
    if (!o || o->IsDestroyed()) return;
    std::vector<SceneObject*> tree;
    CollectTree(*o, tree);
    // All components in the tree get their callbacks before any object is marked as gone, so
    // OnDestroy can still reach its own and other objects of the tree.
    for (auto* t : tree)
        for (auto& c : t->_components) Destroy(c.get());
    for (auto* t : tree) t->_alive.reset();
    _destroyPending = true;
    ++_destroyedObjects;
}

// Keeps a weak handle, so asking twice, or destroying the object earlier in the frame, does no
// harm.
void Engine::DestroyAtEndOfFrame(SceneObject* o) {
    if (o && !o->IsDestroyed()) _destroyAtEnd.emplace_back(o);
}

void Engine::DontDestroyOnLoad(SceneObject* o) {
    if (!o) return;
    while (o->_transform.Parent()) o = &o->_transform.Parent()->Owner();
    o->_dontDestroy = true;
}

// The only place where a running engine frees components, objects and ended routines. It must not
// run inside a component's callback; Step calls it when all of them are done. Without a pending
// destruction or ended routine it returns at once.
void Engine::FlushDestroyed() {
    if (!_destroyPending && !_routinesEnded) return;
    _destroyPending = false;
    _routinesEnded = false;
    for (auto& o : _objects) {
        std::erase_if(o->_components, [](const std::unique_ptr<Component>& c) { return c->IsDestroyed(); });
        for (auto& c : o->_components)
            std::erase_if(c->_routines, [](const std::shared_ptr<RoutineRoot>& r) { return r->stopped || r->done; });
    }
    // Dead objects are moved aside and their empty slots removed first, so that _objects is
    // consistent by the time their destructors run.
    std::vector<std::unique_ptr<SceneObject>> gone;
    for (auto& o : _objects)
        if (o->IsDestroyed()) {
            // Cuts the links in both directions, so that no remaining transform points at a freed
            // one.
            o->_transform.SetParent(nullptr);
            for (auto* ch : std::vector<Transform*>(o->_transform._children)) ch->_parent = nullptr;
            o->_transform._children.clear();
            gone.push_back(std::move(o));
        }
    std::erase_if(_objects, [](const std::unique_ptr<SceneObject>& o) { return !o; });
    gone.clear();
}

// Destroys the old scene's root objects, each with its whole tree, except those marked to survive.
// It then builds the new scene and runs the creation callbacks in the order the components were
// added.
void Engine::LoadScene(std::string name, const std::function<void()>& build) {
    for (auto& o : _objects)
        if (!o->IsDestroyed() && !o->_transform.Parent() && !o->SurvivesSceneChange()) Destroy(o.get());
    _sceneName = std::move(name);
    ++_sceneId;
    _buildingScene = true;
    build();
    // Cleared before the creation callbacks, so components that an Awake adds are created at once
    // and not deferred again.
    _buildingScene = false;
    auto pending = std::move(_deferredCreation);
    _deferredCreation.clear();
    for (auto* c : pending)
        if (!c->IsDestroyed() && c->_object->ActiveInHierarchy()) RunCreation(c);
}

// Returns the first match in creation order; inactive objects are never found.
SceneObject* Engine::Find(std::string_view name) const {
    for (auto& o : _objects)
        if (o->Name() == name && o->ActiveInHierarchy()) return o.get();
    return nullptr;
}

bool Engine::SendMessage(std::string_view objectName, const std::string& method, const std::string& arg) {
    SceneObject* o = Find(objectName);
    if (!o) {
        Log::Warning(fmt::format("SendMessage {0}: no active object named '{1}'", method, objectName));
        return false;
    }
    bool taken = false;
    // Weak handles, because a handler may destroy components that have yet to be asked. Each
    // enabled component with a handler for the method gets the message, not just the first.
    std::vector<Weak<Component>> comps;
    for (auto& c : o->_components) comps.emplace_back(c.get());
    for (auto& w : comps)
        if (auto* c = w.Get(); c && c->Enabled()) taken |= c->HandleMessage(method, arg);
    if (!taken) Log::Warning(fmt::format("SendMessage {0} has no receiver on '{1}'", method, objectName));
    return taken;
}

int Engine::AddPump(std::function<void()> pump, int stage, std::function<void()> idle) {
    int id = _nextHook++;
    // Inserts in front of the first higher stage, so equal stages keep the order in which they
    // were added. With stages 0, 0 and 5 present, a new 0 takes the third place.
    auto at = std::find_if(_pumps.begin(), _pumps.end(), [stage](const Hook& h) { return h.stage > stage; });
    _pumps.insert(at, {id, std::move(pump), stage, std::move(idle)});
    return id;
}

namespace {
std::mutex g_idleMutex;
std::condition_variable g_idleCv;
// Remembers a wake-up that comes while the loop is not waiting; a notification alone would be
// lost. One flag stands for any number of wake-ups.
bool g_idleWork = false;
}  // namespace

// May be called from any thread. It only sets the flag and wakes the loop; the work itself is
// taken up in IdlePass on the loop's thread.
void Engine::WakeIdle() {
    {
        std::lock_guard lock(g_idleMutex);
        g_idleWork = true;
    }
    g_idleCv.notify_one();
}

// Takes up finished work between two frames. Neither frameCount nor the times move, and no
// component's Update runs.
void Engine::IdlePass() {
    g_current = this;
    Log::DeliverPending();
    for (size_t i = 0; i < _pumps.size(); ++i) {
        if (!_pumps[i].idle) continue;
        // Called through a copy, because a pump may remove itself or add others while it runs.
        auto fn = _pumps[i].idle;
        RunHook("the idle pump", _pumps[i].id, fn);
    }
    ResumeWaits(_frameWaits, true);
}
void Engine::RunHook(const char* kind, int id, const SharedFn& fn) {
    Guarded([kind, id] { return std::string(kind) + " " + std::to_string(id); }, fn);
}

int Engine::AppendHook(std::vector<Hook>& hooks, std::function<void()> fn) {
    // Pumps, physics hooks and render hooks draw from the same counter, so an id is unique across
    // all three lists.
    int id = _nextHook++;
    hooks.push_back({id, std::move(fn), 0, {}});
    return id;
}
void Engine::RemoveHook(std::vector<Hook>& hooks, int id) {
    std::erase_if(hooks, [id](const Hook& h) { return h.id == id; });
}
void Engine::RemovePump(int id) { RemoveHook(_pumps, id); }
int Engine::AddPhysicsHook(std::function<void()> hook) { return AppendHook(_physicsHooks, std::move(hook)); }
void Engine::RemovePhysicsHook(int id) { RemoveHook(_physicsHooks, id); }
int Engine::AddRenderHook(std::function<void()> hook) { return AppendHook(_renderHooks, std::move(hook)); }
void Engine::RemoveRenderHook(int id) { RemoveHook(_renderHooks, id); }

template <class F>
void Engine::ForEachLive(const char* callback, F&& f) {
    // Index loop over a snapshot of sizes: callbacks may add objects and components.
    size_t objectCount = _objects.size();
    for (size_t i = 0; i < objectCount && i < _objects.size(); ++i) {
        SceneObject* o = _objects[i].get();
        if (o->IsDestroyed() || !o->ActiveInHierarchy()) continue;
        size_t n = o->_components.size();
        for (size_t k = 0; k < n && k < o->_components.size(); ++k) {
            Component* c = o->_components[k].get();
            // Components that have not had their Start are passed over, so one added during Update
            // gets its first Update in the next frame at the earliest.
            if (c->IsDestroyed() || !c->_enabled || !c->_started || !Runs(c)) continue;
            Guarded(CallbackOf(callback, c), [&] { f(c); });
            if (o->IsDestroyed()) break;
        }
    }
}

// Advances the engine by one frame of the given length; a negative length counts as zero. All
// clocks move before any callback, so everything in the frame sees the same time.
void Engine::Step(double seconds) {
    if (seconds < 0) seconds = 0;
    g_current = this;
    Log::DeliverPending();  // written by other threads since the last frame ended
    ++frameCount;
    unscaledDeltaTime = seconds;
    // Only the scaled time follows timeScale: 0.02 seconds at a scale of 0.5 give a deltaTime of
    // 0.01, and at scale 0 no physics time builds up.
    deltaTime = seconds * timeScale;
    unscaledTime += seconds;
    time += deltaTime;
    realtimeSinceStartup += seconds;

    // 1. platform pumps
    for (size_t i = 0; i < _pumps.size(); ++i) {
        auto fn = _pumps[i].fn;
        RunHook("the platform pump", _pumps[i].id, fn);
    }
    // 2. physics steps (bounded so that a long stall does not spiral)
    if (_playing) _physicsAcc += deltaTime;
    int steps = 0;
    // The small tolerance keeps a step from slipping to the next frame through rounding. With a
    // fixed step of 0.02, a frame of 0.05 runs two steps and carries 0.01 over.
    while (_playing && fixedDeltaTime > 0 && _physicsAcc + 1e-9 >= fixedDeltaTime && steps < 8) {
        _physicsAcc -= fixedDeltaTime;
        ++steps;
        ForEachLive("FixedUpdate", [](Component* c) { c->FixedUpdate(); });
        for (size_t i = 0; i < _physicsHooks.size(); ++i) {
            auto fn = _physicsHooks[i].fn;
            RunHook("the physics hook", _physicsHooks[i].id, fn);
        }
    }
    // Gives up the backlog once the limit is reached: 0.25 seconds at 0.02 run eight steps, and
    // the remaining 0.09 are dropped.
    if (steps == 8) _physicsAcc = 0;
    // 3. first-frame callbacks
    auto pending = std::move(_pendingStart);
    _pendingStart.clear();
    for (auto& w : pending) {
        Component* c = w.Get();
        if (!c || c->_started || !Runs(c)) continue;
        if (!c->_enabled || !c->_object->ActiveInHierarchy()) {
            _pendingStart.push_back(w);  // starts when it becomes active
            continue;
        }
        // Set before Start, so the component already gets its Update in this frame, even if Start
        // throws.
        c->_started = true;
        Guarded(CallbackOf("Start", c), [c] { c->Start(); });
    }
    // 4. per-frame callbacks
    ForEachLive("Update", [](Component* c) { c->Update(); });
    // 5. routines
    ResumeWaits(_frameWaits);
    // 6. after-updates callbacks
    ForEachLive("LateUpdate", [](Component* c) { c->LateUpdate(); });
    // 7. rendering
    for (size_t i = 0; i < _renderHooks.size(); ++i) {
        auto fn = _renderHooks[i].fn;
        RunHook("the render hook", _renderHooks[i].id, fn);
    }
    ForEachLive("OnPostRender", [](Component* c) { c->OnPostRender(); });
    Gui::Clear();
    ForEachLive("OnGUI", [](Component* c) { c->OnGUI(); });
    // 8. end of frame
    ResumeWaits(_endWaits);
    // Destructions asked for during the frame; their callbacks may ask for more,
    // which wait for the next frame.
    auto late = std::move(_destroyAtEnd);
    _destroyAtEnd.clear();
    for (auto& w : late)
        if (auto* o = w.Get()) Destroy(o);
    FlushDestroyed();
    Log::DeliverPending();  // written by other threads during this frame
}

// Works once; later calls return at once. Inactive objects are told as well, and the sizes are
// read anew each round because callbacks may add objects or components.
void Engine::Quit() {
    if (_quitting) return;
    _quitting = true;
    g_current = this;
    for (size_t i = 0; i < _objects.size(); ++i) {
        SceneObject* o = _objects[i].get();
        if (o->IsDestroyed()) continue;
        for (size_t k = 0; k < o->_components.size(); ++k)
            if (Component* c = o->_components[k].get(); !c->IsDestroyed()) c->OnApplicationQuit();
    }
}

void Engine::DrawEditorGizmos() {
    g_current = this;
    Gizmos::Clear();
    for (size_t i = 0; i < _objects.size(); ++i) {
        SceneObject* o = _objects[i].get();
        if (o->IsDestroyed() || !o->IsSelected() || !o->ActiveInHierarchy()) continue;
        for (size_t k = 0; k < o->_components.size(); ++k)
            if (Component* c = o->_components[k].get(); !c->IsDestroyed() && c->Enabled()) c->OnDrawGizmosSelected();
    }
}

void Engine::Run(const std::function<bool()>& keepGoing) {
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    while (keepGoing()) {
        auto frameStart = clock::now();
        double dt = std::chrono::duration<double>(frameStart - last).count();
        last = frameStart;
        // A fixed frame time replaces the measured one. Otherwise a frame counts for at most 0.25
        // seconds, so a stall of 3 seconds does not make the scene jump.
        Step(fixedFrameTime > 0 ? fixedFrameTime : std::min(dt, 0.25));
        int fps = Application::targetFrameRate();
        if (fps <= 0) fps = 60;
        auto target = frameStart + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / fps));
        // The rest of the frame: results finished meanwhile are taken up in this frame,
        // in batches: after a pass the loop rests kIdlePassGap, so that a burst of
        // wake-ups (thousands of small downloads ending) costs a few passes, not one each.
        while (true) {
            std::unique_lock lock(g_idleMutex);
            // Returns false only when the frame's time is up and no work is flagged. After a frame
            // that overran, flagged work still gets its idle pass.
            if (!g_idleCv.wait_until(lock, target, [] { return g_idleWork; })) break;
            g_idleWork = false;
            // Released before the pass, because a callback in it may call WakeIdle, which takes
            // the same mutex.
            lock.unlock();
            IdlePass();
            std::this_thread::sleep_until(std::min(target, clock::now() + kIdlePassGap));
        }
    }
}

// ---------------------------------------------------------------- Time

double Time::time() { return g_current ? g_current->time : 0; }
double Time::unscaledTime() { return g_current ? g_current->unscaledTime : 0; }
double Time::deltaTime() { return g_current ? g_current->deltaTime : 0; }
double Time::unscaledDeltaTime() { return g_current ? g_current->unscaledDeltaTime : 0; }
double Time::timeScale() { return g_current ? g_current->timeScale : 1; }
void Time::SetTimeScale(double s) {
    // Negative scales become 0, so scaled time can stand still but does not run backwards.
    if (g_current) g_current->timeScale = s < 0 ? 0 : s;
}
double Time::fixedDeltaTime() { return g_current ? g_current->fixedDeltaTime : 0.02; }
double Time::realtimeSinceStartup() { return g_current ? g_current->realtimeSinceStartup : 0; }
long Time::frameCount() { return g_current ? g_current->frameCount : 0; }

// ---------------------------------------------------------------- ComponentTypes

namespace {
struct TypeTable {
    std::mutex m;
    std::map<std::string, ComponentTypes::Factory> f;
};
// Built on first use, so types can be registered from static initialisers in any order.
TypeTable& Types() {
    static TypeTable t;
    return t;
}
}  // namespace

void ComponentTypes::Register(const std::string& name, Factory f) {
    std::lock_guard lock(Types().m);
    // Registering a name again replaces its earlier factory.
    Types().f[name] = std::move(f);
}
bool ComponentTypes::Has(const std::string& name) {
    std::lock_guard lock(Types().m);
    return Types().f.count(name) > 0;
}
std::unique_ptr<Component> ComponentTypes::Create(const std::string& name) {
    Factory f;
    {
        std::lock_guard lock(Types().m);
        auto it = Types().f.find(name);
        if (it == Types().f.end()) return nullptr;
        f = it->second;
    }
    // Called after the lock is released, so that a factory or the constructor it runs may use the
    // table itself. An unknown name has already returned null.
    return f();
}

}  // namespace plat
