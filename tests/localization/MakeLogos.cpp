// Draws the launcher's two logo images (run by hand; the PNGs are committed):
//   make_launcher_logos <folder>   writes logo_Ara.png and logo_En.png
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/render/Image.h"

namespace {
using plat::Image;
using plat::Rgba8;

struct Palette {
    Rgba8 banner, edge, gem, gemLight, star;
};

// Signed-distance style shapes, sampled 4x4 per pixel for smooth edges.
float Banner(float x, float y) {  // rounded rectangle, centre (256,150), half size (230,62), radius 40
    // The half size less the radius: 230 - 40 = 190 and 62 - 40 = 22. At the right edge,
    // (486,150), qx is 40 and qy is -22, so the result is 40 + 0 - 40 = 0; at the centre it is -22
    // - 40 = -62.
    float qx = std::fabs(x - 256) - 190, qy = std::fabs(y - 150) - 22;
    float ox = std::fmax(qx, 0.f), oy = std::fmax(qy, 0.f);
    return std::sqrt(ox * ox + oy * oy) + std::fmin(std::fmax(qx, qy), 0.f) - 40;
}
float Diamond(float x, float y, float cx, float cy, float r) { return std::fabs(x - cx) + std::fabs(y - cy) - r; }
// k swings between 0.55 and 1 five times per turn, which gives five points of radius r with
// notches at 0.55 r. Negative means inside, as with the other shapes.
float Star(float x, float y, float cx, float cy, float r) {
    float a = std::atan2(y - cy, x - cx), d = std::hypot(x - cx, y - cy);
    float k = 0.55f + 0.45f * std::fabs(std::cos(2.5f * a));
    return d - r * k;
}

// Counts how many of a pixel's 16 sample points lie inside and uses that share as coverage: 8 hits
// give 8 * 255 / 16 = 127, and 16 give 255.
template <class F>
void Paint(Image& img, Rgba8 c, F inside) {
    for (int y = 0; y < img.Height(); ++y)
        for (int x = 0; x < img.Width(); ++x) {
            int hits = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    if (inside(x + (sx + 0.5f) / 4, y + (sy + 0.5f) / 4)) ++hits;
            if (hits) img.BlendPixel(x, y, c, hits * 255 / 16);
        }
}

// Later shapes cover earlier ones, so the order of the Paint calls is part of the picture.
Image Draw(const Palette& p, bool crescent) {
    Image img(512, 256, Rgba8{0, 0, 0, 0});
    // Reaches 6 units beyond the banner painted next, which leaves a rim of the edge colour.
    Paint(img, p.edge, [](float x, float y) { return Banner(x, y) < 6; });
    Paint(img, p.banner, [](float x, float y) { return Banner(x, y) < 0; });
    // Three stripes across the banner.
    for (int i = 0; i < 3; ++i)
        Paint(img, p.edge, [i](float x, float y) {
            // Stripes at y 128, 150 and 172, kept 10 units inside the banner and 70 away from the
            // middle.
            return Banner(x, y) < -10 && std::fabs(y - (128 + 22 * i)) < 3 && std::fabs(x - 256) > 70;
        });
    // The central gem over the banner.
    Paint(img, p.edge, [](float x, float y) { return Diamond(x, y, 256, 128, 104) < 0; });
    Paint(img, p.gem, [](float x, float y) { return Diamond(x, y, 256, 128, 92) < 0; });
    Paint(img, p.gemLight, [](float x, float y) { return Diamond(x, y, 256, 128, 92) < 0 && x < 256 && y < 128; });
    if (crescent)
        Paint(img, p.star, [](float x, float y) {
            // A disc of radius 46 less a shifted disc of radius 40. The point (220,128) is 36 from
            // the first centre and about 55 from the second, so it is painted; (256,128) is not.
            return std::hypot(x - 256, y - 128) < 46 && std::hypot(x - 274, y - 118) > 40;
        });
    else
        Paint(img, p.star, [](float x, float y) { return Star(x, y, 256, 128, 50) < 0; });
    return img;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const Palette ara{{22, 110, 72, 255}, {214, 170, 64, 255}, {18, 70, 48, 255}, {40, 140, 96, 255},
                      {250, 222, 140, 255}};
    const Palette en{{32, 74, 150, 255}, {214, 170, 64, 255}, {20, 44, 100, 255}, {52, 104, 190, 255},
                     {250, 222, 140, 255}};
    // Both images are drawn before the first is written. If the second write fails, the first file
    // stays in the folder.
    for (auto [name, img] : {std::pair{"logo_Ara.png", Draw(ara, true)}, std::pair{"logo_En.png", Draw(en, false)}}) {
        auto s = plat::WritePng(dir + "/" + name, img);
        if (!s) {
            std::fprintf(stderr, "%s: %s\n", name, s.error().c_str());
            return 1;
        }
    }
    return 0;
}
