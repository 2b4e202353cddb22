#include "UiFixture.h"

#include <cstdlib>

#include "platform/render/Image.h"
#include "ui/AppUIName.h"
#include "platform/uikit/UIPackage.h"
#include "ui/MessageBoxParams.h"

using namespace qel;
using qel::test::UiFixture;

namespace {
constexpr int W = 360, H = 640;

// Pixels of a picture region clearly darker than the box's paper colour.
int InkPixels(const plat::Image& img, plat::IntRect r) {
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            auto p = img.At(x, y);
            if (p.r + p.g + p.b < 300) ++n;
        }
    return n;
}

double MeanDifference(const plat::Image& a, const plat::Image& b, plat::IntRect r) {
    double sum = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            auto p = a.At(x, y), q = b.At(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (r.width * r.height);
}

// The picture rectangle of an object (its two corners mapped, in either order).
plat::IntRect ScreenRect(plat::UIObject* o) {
    plat::Mat4 m(1);
    for (plat::UIObject* p = o; p; p = p->Parent()) m = p->LocalToParent() * m;
    auto map = [&](float x, float y) { return plat::UIRoot::Inst().StageToScreen(W, H) * m * plat::Vec4(x, y, 0, 1); };
    auto a = map(0, 0), b = map(o->Width(), o->Height());
    int x0 = int(std::min(a.x, b.x)), x1 = int(std::max(a.x, b.x));
    int y0 = int(std::min(a.y, b.y)), y1 = int(std::max(a.y, b.y));
    return {x0, y0, x1 - x0, y1 - y0};
}

// What the start panel does with its logo: the package item of the language's logo.
void ShowLogo(plat::UIComponent* panel) {
    auto* loader = panel->GetChild("imgLogo")->AsLoader();
    loader->SetURL(plat::UIPackages::GetItemURL("Start", AppLanguageMgr::Inst().GetCurrentLanguageLogoName()));
    ASSERT_NE(loader->Content(), nullptr);
}
}  // namespace

TEST_F(UiFixture, MessageBoxPicturesInEnglishAndArabic) {
    struct Case {
        int id;
        const char* file;
    } cases[] = {{DefLanguageId::English, "messagebox_en.png"}, {DefLanguageId::Arabic, "messagebox_ar.png"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.file);
        AppUIMgr::Inst().DestroySelf();
        plat::UIConfig::Reset();
        StartIn(c.id);
        EXPECT_TRUE(AppUIMgr::Inst().ShowAppUI(AppUIName::MessageBox,
                                   MakeMessageBoxParams(AppLanguageMgr::Inst().Lang("NetworkRetry"), [] {})).ok());
        Frame();
        auto* box = AppUIMgr::Inst().GetUI(AppUIName::MessageBox);
        ASSERT_NE(box, nullptr);
        ShowLogo(AppUIMgr::Inst().GetUI(AppUIName::StartPanel));
        plat::Image img = plat::UIRoot::Inst().RenderImage(W, H);
        // Kept beside the test binary for a look.
        ASSERT_TRUE(plat::WritePng(c.file, img).ok());
        EXPECT_GT(InkPixels(img, ScreenRect(box->GetChild("txtContent"))), 200);
        EXPECT_GT(InkPixels(img, ScreenRect(box->GetChild("btnConfirm"))), 50);
    }
}

TEST_F(UiFixture, ArabicMirrorsTheLayoutButNotTheMarkedLogo) {
    // Chinese and Arabic share the logo, so the two pictures can be compared.
    StartIn(DefLanguageId::ChineseSimplified);
    Frame();
    auto* panel = AppUIMgr::Inst().GetUI(AppUIName::StartPanel);
    ShowLogo(panel);
    const plat::IntRect logoRect = ScreenRect(panel->GetChild("imgLogo"));
    const auto netLtr = ScreenCentre(panel->GetChild("btnCheckNet"), W, H);
    plat::Image ltr = plat::UIRoot::Inst().RenderImage(W, H);
    ASSERT_TRUE(plat::WritePng("startpanel_zh.png", ltr).ok());

    AppUIMgr::Inst().DestroySelf();
    plat::UIConfig::Reset();
    StartIn(DefLanguageId::Arabic);
    Frame();
    panel = AppUIMgr::Inst().GetUI(AppUIName::StartPanel);
    ShowLogo(panel);
    const auto netRtl = ScreenCentre(panel->GetChild("btnCheckNet"), W, H);
    plat::Image rtlImg = plat::UIRoot::Inst().RenderImage(W, H);
    ASSERT_TRUE(plat::WritePng("startpanel_ar.png", rtlImg).ok());

    // The check-network button, authored bottom left, shows bottom right.
    EXPECT_LT(netLtr.x, W / 2);
    EXPECT_GT(netRtl.x, W / 2);
    EXPECT_NEAR(netRtl.x, W - netLtr.x, 1.0);
    auto icon = rtlImg.At(int(netRtl.x) - 14, int(netRtl.y) - 14);
    EXPECT_EQ(icon, (plat::Rgba8{0x24, 0x38, 0x4C, 255}));
    // The logo ("rtl-nf") shows as authored: the same pixels in both pictures.
    EXPECT_LT(MeanDifference(ltr, rtlImg, logoRect), 4.0);
    // Without the mark it would be mirrored, which the asymmetric logo shows plainly.
    plat::Image flipped = ltr;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) flipped.At(x, y) = ltr.At(W - 1 - x, y);
    EXPECT_GT(MeanDifference(flipped, rtlImg, logoRect), 8.0);
}

// The test mark holds a text: under Arabic it moves with the mirrored layout and its
// text reads as it is written, not mirrored.
TEST_F(UiFixture, TestMarkReadsTheSameUnderArabic) {
    constexpr int PW = 720, PH = 1280;
    auto screenRect = [&](plat::UIObject* o) {
        plat::Mat4 m(1);
        for (plat::UIObject* p = o; p; p = p->Parent()) m = p->LocalToParent() * m;
        auto a = plat::UIRoot::Inst().StageToScreen(PW, PH) * m * plat::Vec4(0, 0, 0, 1);
        auto b = plat::UIRoot::Inst().StageToScreen(PW, PH) * m * plat::Vec4(o->Width(), o->Height(), 0, 1);
        return plat::IntRect{int(std::lround(std::min(a.x, b.x))), int(std::lround(std::min(a.y, b.y))),
                             int(std::lround(std::abs(b.x - a.x))), int(std::lround(std::abs(b.y - a.y)))};
    };
    auto markText = [this](int language) {
        AppUIMgr::Inst().DestroySelf();
        plat::UIConfig::Reset();
        StartIn(language);
        Frame();
        auto* mark = AppUIMgr::Inst().GetUI(AppUIName::StartPanel)->GetChild("imgMark");
        mark->SetVisible(true);
        return mark->AsCom()->GetChild("markText")->AsTextField();
    };
    // Under Arabic: the mark as the panel shows it.
    auto* arText = markText(DefLanguageId::Arabic);
    const plat::IntRect arRect = screenRect(arText);
    plat::TextFormat format = arText->Format();
    if (format.font.empty()) format.font = plat::UIConfig::defaultFont;
    const plat::Image ar = plat::UIRoot::Inst().RenderImage(PW, PH);
    ASSERT_TRUE(plat::WritePng("startpanel_mark_ar.png", ar).ok());
    // The Arabic panel goes with the next start: keep what the reference needs.
    const std::string arString = arText->Text();
    const auto arWidth = arText->Width();
    const auto arHeight = arText->Height();
    // The reference: the same text and format without right-to-left, drawn over the
    // mark's own text in the English panel.
    auto* enText = markText(DefLanguageId::English);
    const plat::IntRect enRect = screenRect(enText);
    enText->SetText("");
    auto* ref = static_cast<plat::UITextField*>(
        plat::UIRoot::Inst().Keep(std::make_unique<plat::UITextField>()));
    ref->SetFormat(format);
    ref->SetText(arString);
    ref->SetSize(arWidth, arHeight);
    enText->Parent()->AddChild(ref);
    ref->SetPosition(enText->X(), enText->Y());
    const plat::Image en = plat::UIRoot::Inst().RenderImage(PW, PH);
    // Authored at the top right, the mark shows at the top left under Arabic.
    EXPECT_GT(enRect.x, PW / 2);
    EXPECT_LT(arRect.x, PW / 2);
    ASSERT_EQ(enRect.width, arRect.width);
    ASSERT_EQ(enRect.height, arRect.height);
    double same = 0, mirrored = 0;
    for (int y = 0; y < enRect.height; ++y)
        for (int x = 0; x < enRect.width; ++x) {
            auto p = ar.At(arRect.x + x, arRect.y + y);
            auto q = en.At(enRect.x + x, enRect.y + y), f = en.At(enRect.x + enRect.width - 1 - x, enRect.y + y);
            same += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            mirrored += std::abs(p.r - f.r) + std::abs(p.g - f.g) + std::abs(p.b - f.b);
        }
    EXPECT_LT(same, mirrored * 0.25) << "the mark's text reads mirrored";
}
