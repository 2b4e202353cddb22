// engine: scene objects, components, scenes, the frame loop and clock, step routines,
// the settings store, built-in resources, application/device/quality information,
// send-message and audio. May include core only.
//
//   plat::Engine engine;                                        // on the main thread
//   engine.CreateObject("Player")->AddComponent<MyComponent>(); // Awake/Start/Update follow
//   engine.Step(1.0 / 60);                                      // one frame of 1/60 s
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Math.h"

namespace plat {

class Engine;
class SceneObject;
class Component;
class Routine;
class RoutineHandle;
struct RoutineRoot;

// A handle that tests for liveness: it never yields an object that has been destroyed.
template <class T>
class Weak {
public:
    Weak() = default;
    Weak(T* p) { Reset(p); }
    void Reset(T* p) {
        if (p) {
            _alive = p->AliveToken();
            _ptr = p;
        } else {
            _alive.reset();
            _ptr = nullptr;
        }
    }
    T* Get() const { return _alive.expired() ? nullptr : _ptr; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

private:
    std::weak_ptr<int> _alive;
    T* _ptr = nullptr;
};

class Transform {
public:
    explicit Transform(SceneObject& owner) : _owner(owner) {}
    SceneObject& Owner() const { return _owner; }
    Transform* Parent() const { return _parent; }
    const std::vector<Transform*>& Children() const { return _children; }
    void SetParent(Transform* parent);
    Transform* Find(std::string_view childName) const;

    Vec3 localPosition{0, 0, 0};
    Quat localRotation{1, 0, 0, 0};
    Vec3 localScale{1, 1, 1};

    Vec3 Position() const;
    Quat Rotation() const;
    Mat4 LocalToWorld() const;
    void SetPosition(Vec3 world);
    void SetRotation(Quat world);
    // Euler angles in degrees, each in 0 .. 360, applied about z, then x, then y.
    Vec3 EulerAngles() const { return QuatToEuler(Rotation()); }
    Vec3 LocalEulerAngles() const { return QuatToEuler(localRotation); }
    void SetEulerAngles(Vec3 degrees) { SetRotation(EulerToQuat(degrees)); }
    void SetLocalEulerAngles(Vec3 degrees) { localRotation = EulerToQuat(degrees); }
    static Quat EulerToQuat(Vec3 degrees);
    static Vec3 QuatToEuler(Quat q);

private:
    friend class Engine;
    SceneObject& _owner;
    Transform* _parent = nullptr;
    std::vector<Transform*> _children;
};

class SceneObject {
public:
    SceneObject(Engine& engine, std::string name);
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    const std::string& Name() const { return _name; }
    void SetName(std::string n) { _name = std::move(n); }
    Engine& GetEngine() const { return _engine; }
    Transform& GetTransform() { return _transform; }
    const Transform& GetTransform() const { return _transform; }

    bool ActiveSelf() const { return _active; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);
    bool IsDestroyed() const { return !_alive; }
    // The editor's selection; selected objects get their editor drawing.
    bool IsSelected() const { return _selected; }
    void SetSelected(bool selected) { _selected = selected; }

    // Adds a component; its creation callback runs at once (for a scene being built,
    // once the whole scene exists).
    template <class T, class... A>
    T* AddComponent(A&&... args) {
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = c.get();
        Attach(std::move(c));
        return raw;
    }
    Component* AddComponent(std::unique_ptr<Component> c) { return Attach(std::move(c)); }

    template <class T>
    T* GetComponent() const {
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !IsGone(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !IsGone(c.get())) out.push_back(t);
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

    std::weak_ptr<int> AliveToken() const { return _alive; }
    bool SurvivesSceneChange() const;

private:
    friend class Engine;
    friend class Component;
    Component* Attach(std::unique_ptr<Component> c);
    static bool IsGone(const Component* c);

    Engine& _engine;
    std::string _name;
    Transform _transform;
    bool _active = true;
    bool _dontDestroy = false;
    bool _selected = false;
    int _sceneId = 0;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    std::vector<std::unique_ptr<Component>> _components;
};

using MessageHandler = std::function<void(const std::string&)>;

class Component {
public:
    Component();
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    SceneObject& Owner() const { return *_object; }
    Transform& GetTransform() const { return _object->GetTransform(); }
    Engine& GetEngine() const { return _object->GetEngine(); }
    bool Enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const;
    bool IsDestroyed() const { return !_alive; }
    std::weak_ptr<int> AliveToken() const { return _alive; }

    // Starts a step routine on this component: it runs at once up to its first wait,
    // then is resumed by the frame loop; it ends when this component is destroyed.
    RoutineHandle StartRoutine(Routine routine);
    void StopAllRoutines();

    // The editor changed a value of this component: holds the fields registered with a
    // range (FieldInfo.h) inside it, then runs OnValuesEdited (also while the component is
    // disabled, as an editor does).
    void NotifyValuesEdited();
    // Components that say true here also run in the engine's edit mode.
    virtual bool RunsInEditMode() const { return false; }

    // Receives `SendMessage(objectName, method, text)` for this component's object.
    void OnMessage(std::string method, MessageHandler handler);
    bool HandleMessage(const std::string& method, const std::string& arg);

protected:
    friend class Engine;
    friend class SceneObject;
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnPostRender() {}
    virtual void OnGUI() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnValuesEdited() {}
    // The application is quitting (Engine::Quit), before anything is torn down.
    virtual void OnApplicationQuit() {}
    // Editor drawing of a selected object (Engine::DrawEditorGizmos), play or edit mode.
    virtual void OnDrawGizmosSelected() {}

private:
    // OnEnable and OnDisable alternate: each runs only when the other ran last (or,
    // for OnEnable, when neither has run yet).
    void RunOnEnable();
    void RunOnDisable();

    SceneObject* _object = nullptr;
    bool _enabled = true;
    bool _awoken = false;
    bool _started = false;
    bool _enableCalled = false;  // OnEnable ran without a matching OnDisable
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    std::vector<std::shared_ptr<RoutineRoot>> _routines;
    std::map<std::string, MessageHandler, std::less<>> _messages;
};

}  // namespace plat
