/*
 * Keeps two images per texture, one for the CPU to edit and one that draws sample; Apply carries
 * edits from the first to the second. Decoding errors are returned by FromPngBytes and logged by
 * Load.
 */
#include "platform/render/Texture.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/engine/Resources.h"

namespace plat {

// `_image` is declared before `_gpu`, so it is filled when `_gpu` copies it; a new texture can be
// drawn without Apply().
Texture::Texture(Image image, std::string name) : _image(std::move(image)), _gpu(_image), _name(std::move(name)) {}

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

Status Texture::LoadRawTextureData(std::span<const Rgba8> pixels) {
    if (!_readable) return Status::Fail("texture '" + _name + "' is not readable");
    // Guards the copy below, which writes as many elements as it is given: a 4 by 2 texture takes
    // exactly 8.
    if (pixels.size() != _image.PixelCount())
        return Status::Fail("texture '" + _name + "' holds " + std::to_string(_image.PixelCount()) +
                            " pixels, the data has " + std::to_string(pixels.size()));
    std::copy(pixels.begin(), pixels.end(), _image.Data());
    return {};
}

void Texture::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
    if (!_readable) return;  // nothing on the CPU to send
    _gpu = _image;
    ++_uploads;
    _mips = updateMipmaps;
    if (makeNoLongerReadable) {
        _readable = false;
        // Width() and Height() fall back to the uploaded image from here on.
        _image = Image();
    }
}

std::shared_ptr<Texture> Texture::Copy() const {
    auto t = std::make_shared<Texture>(_image, _name);
    // The constructor filled this from the CPU pixels, which may hold unapplied edits or be gone
    // already. The upload count is not carried over.
    t->_gpu = _gpu;
    t->_readable = _readable;
    t->_mips = _mips;
    return t;
}

}  // namespace plat
