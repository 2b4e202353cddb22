#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/render/Image.h"

namespace plat {

// What a shader can sample: a texture's uploaded pixels or a render target's storage.
// Main thread only, like everything in render.
class GpuTexture {
public:
    virtual ~GpuTexture() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The pixels a draw sees (for a texture: those of its last upload).
    virtual const Image& Sampled() const = 0;
    virtual const std::string& Name() const = 0;
};

// A texture with a CPU copy of its pixels (RGBA8, row 0 first: pixel (x, y) is element
// y * width + x) and the copy a GPU would hold, which only Apply() refreshes. Uploads are
// counted, so tests and benchmarks see what a GPU would be sent.
class Texture : public GpuTexture {
public:
    explicit Texture(Image image, std::string name = {});
    // Nothing, with one error line naming the path and the problem, on a missing or bad file.
    static std::shared_ptr<Texture> Load(const std::string& resourcePath);
    static Result<std::shared_ptr<Texture>> FromPngBytes(const std::string& bytes, std::string name);

    // The CPU pixels; writing them changes nothing a draw sees until Apply().
    const Image& GetImage() const { return _image; }
    Image& GetImage() { return _image; }
    std::span<Rgba8> GetPixelData() { return {_image.Data(), _image.PixelCount()}; }
    std::span<const Rgba8> GetPixelData() const { return {_image.Data(), _image.PixelCount()}; }
    // Replaces every CPU pixel; fails (nothing changed) when the count is not width * height.
    Status LoadRawTextureData(std::span<const Rgba8> pixels);
    // Uploads the CPU pixels. `makeNoLongerReadable` drops the CPU copy as engines do.
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    long UploadCount() const { return _uploads; }
    bool IsReadable() const { return _readable; }
    bool MipmapsUpdated() const { return _mips; }

    // A new texture with the same pixels and settings (CPU and uploaded copy).
    std::shared_ptr<Texture> Copy() const;

    int Width() const override { return _image.Width() ? _image.Width() : _gpu.Width(); }
    int Height() const override { return _image.Height() ? _image.Height() : _gpu.Height(); }
    const Image& Sampled() const override { return _gpu; }
    const std::string& Name() const override { return _name; }
    void SetName(std::string n) { _name = std::move(n); }

private:
    Image _image;
    Image _gpu;
    std::string _name;
    long _uploads = 0;
    bool _readable = true;
    bool _mips = false;
};

}  // namespace plat
