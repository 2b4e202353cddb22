/*
 * Drives the launcher's message box through AppUIMgr: a test starts the UI in a language, asks for
 * the box with a list of loosely typed values, clicks confirm and looks at what is still open. The
 * list holds the text at [0], the confirm action at [1] and an optional keep-open flag at [2]. The
 * action runs while its box is still registered, so requests made inside it meet the manager's
 * one-box-per-name rule. The last test checks the callback replacement of UIExtend on a bare
 * listener, without any UI.
 */
#include "UiFixture.h"

#include "platform/core/Log.h"
#include "platform/render/Image.h"
#include "ui/AppMessageBoxView.h"
#include "ui/AppUIName.h"
#include "ui/MessageBoxParams.h"
#include "ui/UIExtend.h"

using namespace qel;
using qel::test::UiFixture;

namespace {
// Looks the box up anew at each call, so after a replacement it gives the new box's button; null
// when no box is open.
plat::UIButton* ConfirmButton() {
    auto* box = AppUIMgr::Inst().GetUI(AppUIName::MessageBox);
    return box ? box->GetChild("btnConfirm")->AsButton() : nullptr;
}
std::string BoxText() {
    auto* box = AppUIMgr::Inst().GetUI(AppUIName::MessageBox);
    return box ? box->GetChild("txtContent")->AsTextField()->Text() : "<no box>";
}
}  // namespace

TEST_F(UiFixture, ConfirmRunsTheActionAndClosesUnlessAskedToStay) {
    StartIn(DefLanguageId::English);
    struct Case {
        const char* name;
        std::any third;  // empty: two values only
        int taps;
        bool openAfter;
    } cases[] = {
        {"two values", {}, 1, false},
        {"keep open", true, 3, true},
        {"false", false, 1, false},
        {"the number 1", 1, 1, false},
        {"the string true", std::string("true"), 1, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int runs = 0;
        AnyList params = MakeMessageBoxParams("Retry?", [&runs] { ++runs; });
        // An empty value is not appended, so the first case really passes a list of two and not
        // three with a blank.
        if (c.third.has_value()) params.push_back(c.third);
        EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, params).ok());
        ASSERT_TRUE(AppUIMgr::Inst().IsOpen(AppUIName::MessageBox));
        auto* button = ConfirmButton();
        for (int i = 0; i < c.taps; ++i) {
            Tap(button);
            Frame();
        }
        EXPECT_EQ(runs, c.taps);
        // Only a bool true keeps the box: the number 1 and the string "true" close it, so the type
        // of the value counts. With true, three taps give three runs and the box is still there.
        EXPECT_EQ(AppUIMgr::Inst().IsOpen(AppUIName::MessageBox), c.openAfter);
        // Needed after the keep-open case: a box left open would make the next request a dropped
        // one, and its action refers to a `runs` that has ended.
        AppUIMgr::Inst().CloseAppUI(AppUIName::MessageBox);
        Frame();
    }
}

TEST_F(UiFixture, ABoxRequestedByTheActionIsDroppedAndTheCurrentOneCloses) {
    StartIn(DefLanguageId::English);
    int inner = 0;
    // The outer box still holds the name while its action runs, so the inner request returns ok
    // but opens nothing.
    EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("outer", [&] {
        EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("inner", [&] { ++inner; })).ok());
    })).ok());
    Tap(ConfirmButton());
    EXPECT_FALSE(AppUIMgr::Inst().IsOpen(AppUIName::MessageBox));
    EXPECT_EQ(inner, 0);
}

TEST_F(UiFixture, AnActionThatReplacesTheBoxLeavesTheNewBoxOpen) {
    StartIn(DefLanguageId::English);
    EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("outer", [] {
        // Closing first frees the name, so the request on the next line is taken. The click that
        // is still being handled must then leave the new box alone.
        AppUIMgr::Inst().CloseAppUI(AppUIName::MessageBox);
        EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, MakeMessageBoxParams("next", [] {})).ok());
    })).ok());
    ConfirmButton()->FireClick();
    EXPECT_TRUE(AppUIMgr::Inst().IsOpen(AppUIName::MessageBox));
    EXPECT_EQ(BoxText(), "next");
}

TEST_F(UiFixture, TextAndTitleInTheCurrentLanguage) {
    struct Case {
        int id;
        std::any text;
        const char* wantText;
        const char* wantTitle;
    } cases[] = {
        {DefLanguageId::English, std::string("Check your network"), "Check your network", "OK"},
        {DefLanguageId::Turkish, 42, "42", "Tamam"},
        {DefLanguageId::Arabic, 2.5, "2.5", "موافق"},
        {DefLanguageId::ChineseSimplified, std::string("网络"), "网络", "确定"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.wantTitle);
        AppUIMgr::Inst().DestroySelf();
        StartIn(c.id);
        // The action is spelled as std::function<void()> because the std::any keeps the exact
        // type; a bare lambda would be refused.
        EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, {c.text, std::function<void()>([] {})}).ok());
        EXPECT_EQ(BoxText(), c.wantText);
        ASSERT_NE(ConfirmButton(), nullptr);
        EXPECT_EQ(ConfirmButton()->Title(), c.wantTitle);
    }
}

TEST_F(UiFixture, ABoxNeedsAConfirmAction) {
    StartIn(DefLanguageId::English);
    struct Opaque {};
    struct Case {
        const char* name;
        AnyList params;
        bool opens;
    } cases[] = {
        {"no values", {}, false},
        {"text only", {std::string("t")}, false},
        {"a lambda is not an action", {std::string("t"), [] {}}, false},
        {"an empty action", {std::string("t"), std::function<void()>()}, false},
        {"a number at [1]", {std::string("t"), 5}, false},
        {"no text form at [0]", {Opaque{}, std::function<void()>([] {})}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::LogCapture log;
        EXPECT_EQ(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox, c.params).ok(), c.opens);
        EXPECT_EQ(AppUIMgr::Inst().IsOpen(AppUIName::MessageBox), c.opens);
        // One error in each case, also in the one that opens: a value without a text form is
        // logged and shown as empty text.
        EXPECT_EQ(log.Count(plat::LogType::Error), 1);
        if (c.opens) {
            EXPECT_EQ(BoxText(), "");
            AppUIMgr::Inst().CloseAppUI(AppUIName::MessageBox);
        }
    }
}

TEST(UIExtend, SetReplacesEveryCallbackWithTheBoundOne) {
    plat::EventListener el;
    int old = 0;
    el.Add([&] { ++old; });
    el.Add([&] { ++old; });
    std::vector<int> seen;
    // The value 7 is bound once and handed over at each call, so two calls give {7, 7} while both
    // older callbacks stay silent.
    UIExtend::Set(el, [&](const std::any& p) { seen.push_back(std::any_cast<int>(p)); }, 7);
    el.Call();
    el.Call();
    EXPECT_EQ(old, 0);
    EXPECT_EQ(seen, (std::vector<int>{7, 7}));
    EXPECT_EQ(el.Count(), 1u);
}
