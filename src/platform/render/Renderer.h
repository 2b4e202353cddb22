#pragma once
#include <memory>

#include "platform/engine/Object.h"
#include "platform/render/Material.h"

namespace plat {

// A renderer on a scene object: a shared material (may be shared by many renderers)
// and, once asked for, an own material that only this renderer uses.
class Renderer : public Component {
public:
    const std::shared_ptr<Material>& SharedMaterial() const { return _shared; }
    void SetSharedMaterial(std::shared_ptr<Material> m) { _shared = std::move(m); }
    // The own material: on first use a copy of the shared one (nothing when there is
    // none); from then on what this renderer draws with.
    Material* GetMaterial();
    bool HasOwnMaterial() const { return _own != nullptr; }
    // The material a draw uses: the own one when it exists, else the shared one.
    const Material* DrawMaterial() const { return _own ? _own.get() : _shared.get(); }

private:
    std::shared_ptr<Material> _shared;
    std::shared_ptr<Material> _own;
};

class MeshRenderer : public Renderer {};

class SpriteRenderer : public Renderer {
public:
    Color color{1, 1, 1, 1};
    std::shared_ptr<Texture> sprite;
};

}  // namespace plat
