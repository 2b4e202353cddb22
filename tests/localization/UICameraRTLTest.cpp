#include <gtest/gtest.h>

#include "localization/UICameraRTL.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/render/Camera.h"

using namespace qel;

namespace {
bool SameMatrix(const plat::Mat4& a, const plat::Mat4& b) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (a[c][r] != b[c][r]) return false;
    return true;
}
}  // namespace

TEST(UICameraRTL, MirrorsFromTheCapturedProjection) {
    plat::Engine engine;
    auto* obj = engine.CreateObject("UICamera");
    auto* cam = obj->AddComponent<plat::Camera>();
    cam->orthographicSize = 640;
    cam->aspect = 720.f / 1280.f;
    const plat::Mat4 initial = cam->ProjectionMatrix();
    auto* rtl = obj->AddComponent<UICameraRTL>();
    EXPECT_EQ(UICameraRTL::Inst(), rtl);

    // Changed after creation: the flip still starts from the captured matrix.
    cam->orthographicSize = 100;

    rtl->FlipX(true);
    const plat::Mat4 mirrored = cam->ProjectionMatrix();
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(mirrored[0][r], -initial[0][r]);
        for (int c = 1; c < 4; ++c) EXPECT_EQ(mirrored[c][r], initial[c][r]);
    }
    // A point on the right of the view lands on the left of the picture.
    const plat::Vec4 right = mirrored * plat::Vec4(200, 0, 0, 1);
    const plat::Vec4 rightBefore = initial * plat::Vec4(200, 0, 0, 1);
    EXPECT_FLOAT_EQ(right.x, -rightBefore.x);

    rtl->FlipX(true);
    EXPECT_TRUE(SameMatrix(cam->ProjectionMatrix(), mirrored));
    rtl->FlipX(false);
    EXPECT_TRUE(SameMatrix(cam->ProjectionMatrix(), initial));
    // The projection stays explicit, so later parameter changes are not followed.
    EXPECT_TRUE(cam->HasCustomProjection());
}

TEST(UICameraRTL, InstanceGoesWithItsObjectAndAMissingCameraIsReported) {
    plat::Engine engine;
    auto* obj = engine.CreateObject("NoCamera");
    auto* rtl = obj->AddComponent<UICameraRTL>();
    plat::LogCapture log;
    rtl->FlipX(true);
    EXPECT_EQ(log.Count(plat::LogType::Warning), 1);
    engine.Destroy(obj);
    EXPECT_EQ(UICameraRTL::Inst(), nullptr);
}
