#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace plat {

struct Wait {
    std::coroutine_handle<> h;
    std::weak_ptr<RoutineRoot> root;
    std::function<bool()> ready;
    bool work = false;  // on work that ends once, not on a condition
};

// Runs frames. One engine is current at a time (tests make one each; the host one
// for the process). Frame order:
//   1 platform pumps  2 physics steps  3 first-frame callbacks  4 per-frame callbacks
//   5 routines whose wait is over  6 after-updates callbacks  7 rendering and
//   after-render callbacks  8 routines waiting for the end of the frame.
// Destruction takes effect at the end of the frame; handles report it at once.
// An exception out of a component callback, a pump or hook, or a routine (its body or
// the condition it waits on) never leaves the engine: one error line names the callback
// and the component and object ("Update of WhiteBox::CharacterCtrl on 'Player' threw:
// ..."), the routine stops, everything else goes on with the frame.
class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* Current();

    SceneObject* CreateObject(std::string name, Transform* parent = nullptr);
    void Destroy(SceneObject* object);
    void Destroy(Component* component);
    // Destroys the object at the end of the current frame (of the next one when no
    // frame is running): until then it stays alive and its destruction callbacks
    // have not run; then it goes as by Destroy.
    void DestroyAtEndOfFrame(SceneObject* object);
    void DontDestroyOnLoad(SceneObject* object);
    // Counts Destroy calls that destroyed an object (with its children): while it stays
    // the same, every object alive before is still alive, so holders of many handles
    // need not test each one.
    long DestroyedObjectCount() const { return _destroyedObjects; }

    // Loads a scene: every object that does not survive scene changes goes; then
    // `build` creates the new scene's objects. Creation callbacks of all components
    // made inside `build` run after it returns, before the scene's first frame.
    void LoadScene(std::string name, const std::function<void()>& build);
    const std::string& ActiveSceneName() const { return _sceneName; }

    // Active objects only, like a look-up by name in the loaded scenes.
    SceneObject* Find(std::string_view name) const;
    template <class T>
    std::vector<T*> FindComponents() const {
        std::vector<T*> out;
        for (auto& o : _objects) {
            if (o->IsDestroyed()) continue;
            for (auto* c : o->GetComponents<T>()) out.push_back(c);
        }
        return out;
    }
    size_t ObjectCount() const { return _objects.size(); }

    // Send-message: calls the handlers named `method` of the components of the
    // first active object called `objectName`. False when nobody took it.
    bool SendMessage(std::string_view objectName, const std::string& method, const std::string& arg);

    // Platform pumps run first in every frame, by stage (web requests, then messages
    // from the bridge and the ad SDK, then asset operations), in registration order
    // within a stage.
    enum PumpStage { PumpNetwork = 0, PumpMessages = 10, PumpOperations = 20 };
    // `idle`, when given, also runs in the idle passes of the real-time loop: there the
    // main thread waits for the next frame until another thread calls WakeIdle (a web
    // request or off-thread work finished); then the idle pumps run and the routines
    // whose wait is over resume, all within the current frame. So a result that
    // arrives after this frame's pumps ran is taken up in this frame, not the next
    // (a WaitUntil condition ends once a frame at most; see Routine).
    // An idle pump decides itself what it may do more than once a frame.
    int AddPump(std::function<void()> pump, int stage = PumpMessages, std::function<void()> idle = {});
    // Any thread. Cuts the real-time loop's wait for the next frame short for one idle
    // pass. Passes are at least kIdlePassGap apart: wake-ups meanwhile share the next.
    static void WakeIdle();
    static constexpr std::chrono::microseconds kIdlePassGap{1000};
    void RemovePump(int id);
    size_t PumpCount() const { return _pumps.size(); }
    // Physics hooks run at each physics step, after every component's physics-step callback.
    int AddPhysicsHook(std::function<void()> hook);
    void RemovePhysicsHook(int id);
    // Render hooks run in phase 7, before the after-render callbacks.
    int AddRenderHook(std::function<void()> hook);
    void RemoveRenderHook(int id);

    // Play mode (the default) runs every component. Edit mode, as an editor's frame, runs
    // only components whose RunsInEditMode() is true, and no physics steps. Switching to
    // play mode wakes the components that edit mode held back.
    bool IsPlaying() const { return _playing; }
    void SetPlaying(bool playing);
    bool Runs(const Component* c) const;

    // The application quits: every live component's OnApplicationQuit runs once; later
    // calls do nothing. The host calls it before it tears the engine down.
    void Quit();
    bool IsQuitting() const { return _quitting; }
    // The editor's drawing pass: clears the recorded editor lines, then runs
    // OnDrawGizmosSelected of the enabled components of active, selected objects.
    void DrawEditorGizmos();

    // Deterministic frame of `seconds` unscaled time.
    void Step(double seconds);
    void StepFrames(int frames, double secondsEach) {
        for (int i = 0; i < frames; ++i) Step(secondsEach);
    }
    // Real-time loop for the host: measures frame time, sleeps to the target frame
    // rate, stops when `keepGoing` returns false. With `fixedFrameTime` above 0 each frame
    // advances the clock by exactly that much instead (the frames are still paced), so
    // that a run gives the same frames whatever the machine's speed.
    void Run(const std::function<bool()>& keepGoing);
    double fixedFrameTime = 0;

    // Clock.
    double time = 0;
    double unscaledTime = 0;
    double deltaTime = 0;
    double unscaledDeltaTime = 0;
    double timeScale = 1;
    double fixedDeltaTime = 0.02;
    double realtimeSinceStartup = 0;
    long frameCount = 0;

    // Used by routines.
    void RegisterWait(std::coroutine_handle<> h, std::weak_ptr<RoutineRoot> root, detail::WaitKind kind,
                      std::function<bool()> ready, bool work = false);
    size_t WaitingRoutineCount() const { return _frameWaits.size() + _endWaits.size(); }

private:
    friend class SceneObject;
    friend class Component;
    void OnComponentAdded(Component* c);
    void RunCreation(Component* c);
    void ResumeWaits(std::vector<Wait>& list, bool idle = false);
    void IdlePass();
    void FlushDestroyed();
    void DestroyNow(SceneObject* o);
    // Runs `f` for every live component; `callback` names it when it throws.
    template <class F>
    void ForEachLive(const char* callback, F&& f);
    // A hook's function, shared: the loops copy it before calling it (a hook may add or
    // remove hooks), and copying this costs a reference count, not an allocation.
    class SharedFn {
    public:
        SharedFn() = default;
        SharedFn(std::function<void()> f)  // NOLINT: converts as std::function does
            : _f(f ? std::make_shared<const std::function<void()>>(std::move(f)) : nullptr) {}
        void operator()() const { (*_f)(); }
        explicit operator bool() const { return _f != nullptr; }

    private:
        std::shared_ptr<const std::function<void()>> _f;
    };
    static void RunHook(const char* kind, int id, const SharedFn& fn);

    std::vector<std::unique_ptr<SceneObject>> _objects;
    std::vector<Weak<Component>> _pendingStart;
    std::vector<Component*> _deferredCreation;
    std::vector<Weak<SceneObject>> _destroyAtEnd;
    bool _buildingScene = false;
    bool _playing = true;
    bool _quitting = false;
    int _sceneId = 1;
    std::string _sceneName;
    bool _destroyPending = false;
    long _destroyedObjects = 0;
    bool _routinesEnded = false;
    friend void detail::NoteRoutineEnded();

    struct Hook {
        int id;
        SharedFn fn;
        int stage = 0;
        SharedFn idle;
    };
    std::vector<Hook> _pumps, _renderHooks, _physicsHooks;
    int AppendHook(std::vector<Hook>& hooks, std::function<void()> fn);
    static void RemoveHook(std::vector<Hook>& hooks, int id);
    int _nextHook = 1;
    double _physicsAcc = 0;

    std::vector<Wait> _frameWaits, _endWaits;
};

// Read-only view of the current engine's clock.
struct Time {
    static double time();
    static double unscaledTime();
    static double deltaTime();
    static double unscaledDeltaTime();
    static double timeScale();
    static void SetTimeScale(double s);
    static double fixedDeltaTime();
    static double realtimeSinceStartup();
    static long frameCount();
};

// Component types by name, for object descriptions and for code modules that
// register their types when loaded.
class ComponentTypes {
public:
    using Factory = std::function<std::unique_ptr<Component>()>;
    static void Register(const std::string& name, Factory f);
    static bool Has(const std::string& name);
    static std::unique_ptr<Component> Create(const std::string& name);
};

}  // namespace plat
