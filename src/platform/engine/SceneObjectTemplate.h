#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Object.h"

namespace plat {

// A scene-object template (a scene asset): a name, a local scale and a description of the
// components a copy gets, as a function that adds them to a fresh object. Instantiate makes
// a copy in the current engine at a world pose under a parent. Components the description
// shares (a shared material, say) are shared by every copy. A template can be destroyed (its
// asset unloaded); callers holding it then see IsDestroyed() and make no more copies.
class SceneObjectTemplate {
public:
    using Build = std::function<void(SceneObject& copy)>;
    SceneObjectTemplate(std::string name, Build build) : _name(std::move(name)), _build(std::move(build)) {}

    const std::string& Name() const { return _name; }
    Vec3 localScale{1, 1, 1};

    void Destroy() { _destroyed = true; }
    bool IsDestroyed() const { return _destroyed; }
    long CopiesMade() const { return _copies; }

    // A copy named "<name>(Clone)" at world `position` and `rotation`, a child of `parent`
    // (none: a root object); the pose is set before the description's components are added,
    // so their creation callbacks see it. Nothing, with one error line, when the template is
    // destroyed or no engine runs.
    SceneObject* Instantiate(Vec3 position, Quat rotation, Transform* parent);

private:
    std::string _name;
    Build _build;
    bool _destroyed = false;
    long _copies = 0;
};

}  // namespace plat
