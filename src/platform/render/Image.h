// render: CPU images (RGBA8), PNG read/write, textures (CPU pixels, counted uploads, loaded
// by path from the built-in resources), render targets, shaders as C++ functions, materials,
// renderers, cameras with a settable projection that draw the scene's sprite and mesh
// renderers (Camera.h), and the render pipeline (camera types and final colour images,
// renderer features, passes, command lists). May include core and engine.
//
//   plat::Image image(64, 64, plat::Rgba8{0, 0, 0, 255});
//   image.FillRect({8, 8, 16, 16}, plat::Rgba8{255, 0, 0, 255});
//   if (auto st = plat::WritePng("out.png", image); !st) plat::Log::Error(st.error());
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Result.h"

namespace plat {

struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
    static Rgba8 From(const Color& c);
};

struct IntRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Row-major RGBA8 image, top row first.
class Image {
public:
    Image() = default;
    Image(int width, int height, Rgba8 fill = {});

    int Width() const { return _w; }
    int Height() const { return _h; }
    bool Empty() const { return _w == 0 || _h == 0; }
    Rgba8& At(int x, int y) { return _px[size_t(y) * _w + x]; }
    const Rgba8& At(int x, int y) const { return _px[size_t(y) * _w + x]; }
    Rgba8* Row(int y) { return &_px[size_t(y) * _w]; }
    const Rgba8* Row(int y) const { return &_px[size_t(y) * _w]; }
    const std::vector<Rgba8>& Pixels() const { return _px; }
    Rgba8* Data() { return _px.data(); }
    const Rgba8* Data() const { return _px.data(); }
    size_t PixelCount() const { return _px.size(); }

    void Fill(Rgba8 c);
    // Source-over blend of a solid colour into a rectangle (clipped).
    void FillRect(IntRect r, Rgba8 c);
    // Source-over blend of `src` (or its sub-rectangle) at (dx, dy), clipped.
    void Blit(const Image& src, int dx, int dy);
    void Blit(const Image& src, IntRect srcRect, int dx, int dy);
    Image SubImage(IntRect r) const;
    // Blends one pixel: `c` over the pixel, with coverage 0..255 scaling c.a.
    void BlendPixel(int x, int y, Rgba8 c, int coverage = 255);

private:
    int _w = 0, _h = 0;
    std::vector<Rgba8> _px;
};

Result<Image> DecodePng(const std::string& bytes);
Result<Image> ReadPng(const std::string& path);
Status WritePng(const std::string& path, const Image& image);

}  // namespace plat
