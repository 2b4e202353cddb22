#include "platform/render/Renderer.h"

namespace plat {

Material* Renderer::GetMaterial() {
    if (!_own && _shared) {
        _own = std::make_shared<Material>(*_shared);
        _own->name = _shared->name + " (Instance)";
    }
    return _own.get();
}

}  // namespace plat
