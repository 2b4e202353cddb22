#pragma once
#include <string>

#include "platform/render/Texture.h"

namespace plat {

// Every format is stored as RGBA8 on the CPU; the format is kept so that callers can
// compare descriptors as they would on a GPU.
enum class RenderTextureFormat { ARGB32, Default, RGB565, ARGBHalf, R8 };
// Sampling state kept for whoever draws with the target; copies always sample bilinearly
// with clamped edges.
enum class FilterMode { Point, Bilinear, Trilinear };
enum class TextureWrapMode { Repeat, Clamp };

struct RenderTextureDescriptor {
    int width = 0;
    int height = 0;
    RenderTextureFormat colorFormat = RenderTextureFormat::ARGB32;
    int depthBufferBits = 0;
    int msaaSamples = 1;
    bool useMipMap = false;
    bool autoGenerateMips = true;
    bool bindMS = false;
    bool operator==(const RenderTextureDescriptor&) const = default;
};

// A render target. Its storage exists between Create() and Release() (or destruction);
// a draw into a target that was never created creates it, as GPUs do. Main thread only.
class RenderTexture : public GpuTexture {
public:
    explicit RenderTexture(RenderTextureDescriptor d, std::string name = {});
    RenderTexture(int width, int height, int depthBits, RenderTextureFormat format = RenderTextureFormat::ARGB32);
    ~RenderTexture() override;
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    const RenderTextureDescriptor& Descriptor() const { return _desc; }
    RenderTextureFormat Format() const { return _desc.colorFormat; }
    // Allocates the storage (cleared to transparent black); true when it exists afterwards.
    bool Create();
    // Frees the storage; the object stays and can be created again.
    void Release();
    bool IsCreated() const { return _created; }
    // The storage, created on first use.
    Image& Pixels();

    int Width() const override { return _desc.width; }
    int Height() const override { return _desc.height; }
    const Image& Sampled() const override { return _image; }
    const std::string& Name() const override { return _name; }

    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Repeat;

    // Targets whose storage exists, process-wide: a leak shows here.
    static int LiveCount();

private:
    RenderTextureDescriptor _desc;
    std::string _name;
    Image _image;
    bool _created = false;
};

}  // namespace plat
