#include "platform/render/Texture.h"

#include "platform/core/Log.h"
#include "platform/engine/Resources.h"

namespace plat {

Result<std::shared_ptr<Texture>> Texture::FromPngBytes(const std::string& bytes, std::string name) {
    auto img = DecodePng(bytes);
    if (!img) return Result<std::shared_ptr<Texture>>::Fail(img.error());
    return std::make_shared<Texture>(std::move(img.value()), std::move(name));
}

std::shared_ptr<Texture> Texture::Load(const std::string& resourcePath) {
    auto bytes = Resources::LoadBytes(resourcePath);
    if (!bytes) return nullptr;  // Resources logged the missing path
    auto t = FromPngBytes(*bytes, resourcePath);
    if (!t) {
        Log::Error("Texture \"" + resourcePath + "\": " + t.error());
        return nullptr;
    }
    return t.value();
}

}  // namespace plat
