#pragma once
// Widgets on the stage of a 360 x 640 screen (one stage unit a pixel), under a UI
// camera that is mirrored for right-to-left layout as the launcher's is.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "UiFixture.h"
#include "platform/engine/Engine.h"
#include "platform/render/Image.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIRoot.h"
#include "support/Globals.h"

namespace uitest {

constexpr int kW = 360, kH = 640;

class WidgetFixture : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_NE(plat::UIPackages::AddPackage("UI/Test"), nullptr);
    }
    void TearDown() override {
        qeltest::ResetGlobals();  // the widgets go before the engine they were made in
        engine.reset();
        UiFixture::TearDown();
    }
    // Right-to-left layout for objects made from now on, and the camera to match.
    void Layout(bool rightToLeft) {
        plat::UIConfig::rightToLeft = rightToLeft;
        engine = std::make_unique<plat::Engine>();
        auto* cam = engine->CreateObject("UICamera")->AddComponent<plat::StageCamera>();
        if (rightToLeft) cam->SetProjectionMatrix(cam->ProjectionMatrix() * glm::scale(plat::Mat4(1), plat::Vec3(-1, 1, 1)));
    }
    template <class T>
    T* Add(float x, float y, float w, float h) {
        auto* o = static_cast<T*>(plat::UIRoot::Inst().Keep(std::make_unique<T>()));
        o->SetSize(w, h);
        o->SetPosition(x, y);
        plat::UIRoot::Inst().AddChild(o);
        return o;
    }
    // Renders the stage; the picture is kept beside the test program as `png`.
    plat::Image Picture(const char* png) {
        plat::Image img = plat::UIRoot::Inst().RenderImage(kW, kH, {16, 16, 16, 255});
        EXPECT_TRUE(plat::WritePng(png, img).ok()) << png;
        return img;
    }
    // White text of 20 units on the dark pictures.
    static plat::TextFormat WhiteText(plat::TextAlign align = plat::TextAlign::Left) {
        plat::TextFormat f;
        f.size = 20;
        f.color = {1, 1, 1, 1};
        f.align = align;
        return f;
    }
    // A stage x as the screen shows it (the camera mirrors under right-to-left).
    static float Shown(float stageX) { return plat::UIConfig::rightToLeft ? kW - stageX : stageX; }
    static void Down(float x, float y) { plat::UIRoot::Inst().PointerDown({x, y}, kW, kH); }
    static void Move(float x, float y) { plat::UIRoot::Inst().PointerMove({x, y}, kW, kH); }
    static void Up(float x, float y) { plat::UIRoot::Inst().PointerUp({x, y}, kW, kH); }

    std::unique_ptr<plat::Engine> engine;
};

struct Box {
    int x0, y0, x1, y1;
};
inline bool Near(plat::Rgba8 p, plat::Rgba8 q, int tol = 40) {
    return std::abs(p.r - q.r) <= tol && std::abs(p.g - q.g) <= tol && std::abs(p.b - q.b) <= tol;
}
// Fraction of the pixels of a box close to a colour.
inline double Share(const plat::Image& img, Box b, plat::Rgba8 c, int tol = 40) {
    int n = 0, hit = 0;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x, ++n) hit += Near(img.At(x, y), c, tol) ? 1 : 0;
    return n ? double(hit) / n : 0;
}
// The bounding box of bright (text) pixels inside a region; empty (x0 >= x1) when none.
inline Box InkBox(const plat::Image& img, Box b) {
    Box out{b.x1, b.y1, b.x0, b.y0};
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x)
            if (img.At(x, y).r > 150 && img.At(x, y).g > 150 && img.At(x, y).b > 150) {
                out.x0 = std::min(out.x0, x);
                out.y0 = std::min(out.y0, y);
                out.x1 = std::max(out.x1, x + 1);
                out.y1 = std::max(out.y1, y + 1);
            }
    return out;
}

// Of the bright (text) pixels of `a` in a box, the share that is bright in `b` too.
inline double SharedInk(const plat::Image& a, const plat::Image& b, Box box) {
    int same = 0, inked = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            bool pa = a.At(x, y).r > 200 && a.At(x, y).b > 200, pb = b.At(x, y).r > 200 && b.At(x, y).b > 200;
            inked += pa ? 1 : 0;
            same += pa && pb ? 1 : 0;
        }
    return inked ? double(same) / inked : 0;
}

}  // namespace uitest
