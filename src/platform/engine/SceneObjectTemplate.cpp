/*
 * Builds a scene object in the current engine from the template's name, scale and build function.
 */
#include "platform/engine/SceneObjectTemplate.h"

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/TransformRotation.h"

namespace plat {

SceneObject* SceneObjectTemplate::Instantiate(Vec3 position, Quat rotation, Transform* parent) {
    Engine* e = Engine::Current();
    if (_destroyed || !e) {
        Log::Error("cannot instantiate template '" + _name + "': " +
                   (_destroyed ? "it was destroyed" : "no engine is running"));
        return nullptr;
    }
    SceneObject* o = e->CreateObject(_name + "(Clone)", parent);
    Transform& t = o->GetTransform();
    t.localScale = localScale;
    t.SetPosition(position);
    // Position and rotation are world values, so both are set after the object has its parent.
    SetWorldRotation(t, rotation);
    if (_build) _build(*o);
    // Counted only once the build function has returned.
    ++_copies;
    return o;
}

}  // namespace plat
