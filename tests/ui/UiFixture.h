#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "localization/AppLanguageMgr.h"
#include "localization/UICameraRTL.h"
#include "platform/engine/Application.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Resources.h"
#include "platform/engine/Settings.h"
#include "platform/uikit/UIConfig.h"
#include "platform/uikit/UIRoot.h"
#include "ui/AppUIMgr.h"
#include "support/Globals.h"
#include "support/TempDir.h"

namespace qel::test {

// An engine with the UI camera (stage camera + mirroring component), the sample
// resources, a fresh settings store and a fresh toolkit.
struct UiFixture : ::testing::Test {
    qeltest::TempDir tmp;
    const std::filesystem::path dir = tmp.path();
    plat::Engine engine;
    plat::SceneObject* camObj = nullptr;
    plat::Camera* camera = nullptr;
    UICameraRTL* rtl = nullptr;

    UiFixture() {
        plat::Settings::Open(dir);
        plat::Resources::SetRoot(QEL_SAMPLE_RESOURCES);
        qeltest::ResetGlobals();
        plat::Screen::SetSize(1080, 1920);
        camObj = engine.CreateObject("UICamera");
        camera = camObj->AddComponent<plat::StageCamera>();
        rtl = camObj->AddComponent<UICameraRTL>();
    }
    ~UiFixture() override {
        AppUIMgr::Inst().DestroySelf();
        qeltest::ResetGlobals();
    }

    // The launcher's order: language first, then the UI manager.
    void StartIn(int langId) {
        plat::Settings::SetInt(AppLanguageMgr::SaveKeyLang, langId);
        AppLanguageMgr::Inst().Init();
        EXPECT_TRUE(AppUIMgr::Inst().Init().ok());
    }

    // The centre of an object in the picture of `w` x `h` pixels.
    static plat::Vec2 ScreenCentre(plat::UIObject* o, int w, int h) {
        plat::Mat4 m(1);
        for (plat::UIObject* p = o; p; p = p->Parent()) m = p->LocalToParent() * m;
        plat::Vec4 stage = m * plat::Vec4(o->Width() / 2, o->Height() / 2, 0, 1);
        plat::Vec4 px = plat::UIRoot::Inst().StageToScreen(w, h) * stage;
        return {px.x, px.y};
    }
    // A tap: pointer down and up over the object, as the user's finger does.
    static void Tap(plat::UIObject* o, int w = 360, int h = 640) {
        auto p = ScreenCentre(o, w, h);
        plat::UIRoot::Inst().PointerDown(p, w, h);
        plat::UIRoot::Inst().PointerUp(p, w, h);
    }
    // One frame: the toolkit updates and frees what was disposed.
    void Frame() { engine.Step(1.0 / 30); }
};

}  // namespace qel::test
