#include "platform/render/Renderer.h"

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Spin.h"

namespace plat {

namespace {
// The platform's types that scene-object descriptions may name.
int RegisterComponentTypes() {
    ComponentTypes::Register("SpriteRenderer", [] { return std::make_unique<SpriteRenderer>(); });
    ComponentTypes::Register("Spin", [] { return std::make_unique<Spin>(); });
    return 1;
}
}  // namespace

// Every program that links render registers them before main: its link keeps this symbol
// (render/CMakeLists.txt), and with it this file.
extern "C" const int qel_render_component_types;
extern "C" const int qel_render_component_types = RegisterComponentTypes();

void SpriteRenderer::Configure(const Json& fields) {
    // Called before the component joins its object: no name to give yet.
    const std::string who = "SpriteRenderer of a scene-object description: ";
    if (fields.contains("sprite")) {
        if (fields["sprite"].is_string()) sprite = Texture::Load(fields["sprite"].get<std::string>());
        else Log::Error(who + "\"sprite\" wants a resource path text");
    }
    if (fields.contains("color")) {
        const Json& c = fields["color"];
        if (c.is_array() && c.size() == 4 && c[0].is_number() && c[1].is_number() && c[2].is_number() && c[3].is_number())
            color = Color{c[0].get<float>(), c[1].get<float>(), c[2].get<float>(), c[3].get<float>()};
        else Log::Error(who + "\"color\" wants four numbers 0 to 1 (red, green, blue, alpha)");
    }
    if (fields.contains("pixelsPerUnit")) {
        if (fields["pixelsPerUnit"].is_number() && fields["pixelsPerUnit"].get<float>() > 0)
            pixelsPerUnit = fields["pixelsPerUnit"].get<float>();
        else Log::Error(who + "\"pixelsPerUnit\" wants a number above 0");
    }
}

Material* Renderer::GetMaterial() {
    if (!_own && _shared) {
        _own = std::make_shared<Material>(*_shared);
        _own->name = _shared->name + " (Instance)";
    }
    return _own.get();
}

}  // namespace plat
