#pragma once
#include <memory>

#include "platform/engine/Configurable.h"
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

// Drawn by cameras (Camera.h) through its draw material, as the engine's quad: a unit
// square in its object's local XY plane, centred on the object.
class MeshRenderer : public Renderer {};

// Drawn by cameras (Camera.h): the sprite's uploaded pixels, tinted by `color`, on a quad of
// its pixels over `pixelsPerUnit` world units. No sprite: nothing is drawn.
// Scene-object descriptions name it "SpriteRenderer" (every program that links render
// knows the type) with the fields
//   {"type": "SpriteRenderer", "sprite": "Loading/spinner", "color": [1, 1, 1, 1], "pixelsPerUnit": 128}
// ("sprite": a PNG of the built-in resources; a missing one logs an error and draws nothing).
class SpriteRenderer : public Renderer, public Configurable {
public:
    Color color{1, 1, 1, 1};
    std::shared_ptr<Texture> sprite;
    float pixelsPerUnit = 100;
    void Configure(const Json& fields) override;
};

}  // namespace plat
