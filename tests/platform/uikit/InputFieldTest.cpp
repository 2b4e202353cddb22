// Input fields: editing by keys and text, the caret and selection, scrolling of a
// long text, and the right-to-left rules (always right-aligned; text, highlight,
// caret and scrolled content mirrored as one) seen in pictures and pointer events
// through the mirrored UI camera.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "WidgetFixture.h"
#include "platform/uikit/InputField.h"

namespace {

using namespace plat;
using namespace uitest;

using InputField = WidgetFixture;

TEST_F(InputField, KeysAndTextEditIt) {
    Layout(false);
    using Step = std::function<void(UIInputField&)>;
    auto key = [](InputKey k, bool shift = false) { return Step([=](UIInputField& f) { f.KeyDown(k, shift); }); };
    auto type = [](const char* t) { return Step([=](UIInputField& f) { f.InsertText(t); }); };
    struct Case {
        const char* label;
        const char* start;
        std::vector<Step> steps;
        const char* text;
        int caret, selStart, selEnd;
        int changes;
    };
    const std::vector<Case> cases = {
        {"typing at the end", "hell", {type("o")}, "hello", 5, 5, 5, 2},
        {"backspace before the caret", "hello", {key(InputKey::Left), key(InputKey::Left), key(InputKey::Backspace)}, "helo", 2, 2, 2, 2},
        {"delete after the caret", "hello", {key(InputKey::Home), key(InputKey::Delete)}, "ello", 0, 0, 0, 2},
        {"shift selects, typing replaces", "hello", {key(InputKey::Home), key(InputKey::Right, true), key(InputKey::Right, true), type("J")}, "Jllo", 1, 1, 1, 2},
        {"select all and delete", "hello", {key(InputKey::SelectAll), key(InputKey::Delete)}, "", 0, 0, 0, 2},
        {"right collapses a selection to its end", "hello", {key(InputKey::Home), key(InputKey::End, true), key(InputKey::Right)}, "hello", 5, 5, 5, 1},
        {"nothing to delete at the ends", "ab", {key(InputKey::Delete), key(InputKey::Home), key(InputKey::Backspace)}, "ab", 0, 0, 0, 1},
        {"line breaks and tabs are dropped", "", {type("a\nb\tc")}, "abc", 3, 3, 3, 2},
        {"left goes forward in Arabic text", "سلام", {key(InputKey::Home), key(InputKey::Left), key(InputKey::Left), key(InputKey::Right)}, "سلام", 1, 1, 1, 1},
        {"shift+left selects forward in Arabic text", "سلام", {key(InputKey::Home), key(InputKey::Left, true)}, "سلام", 1, 0, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto* f = Add<UIInputField>(20, 100, 300, 40);
        int changes = 0;
        f->onChanged().Add([&] { ++changes; });
        f->SetText(c.start);
        for (auto& s : c.steps) s(*f);
        EXPECT_EQ(f->Text(), c.text);
        EXPECT_EQ(f->CaretIndex(), c.caret);
        EXPECT_EQ(f->SelectionStart(), c.selStart);
        EXPECT_EQ(f->SelectionEnd(), c.selEnd);
        EXPECT_EQ(changes, c.changes);
        f->Dispose();
    }
}

TEST_F(InputField, CaretPlacesFollowTheTextsDirection) {
    Layout(false);
    auto* f = Add<UIInputField>(0, 0, 300, 40);
    for (const char* text : {"hello", "سلام"}) {
        SCOPED_TRACE(text);
        f->SetText(text);
        bool rtl = std::string(text) != "hello";
        std::vector<float> xs;
        for (int i = 0; i <= f->Length(); ++i) {
            f->SetCaret(i);
            xs.push_back(f->CaretX());
        }
        for (size_t i = 1; i < xs.size(); ++i)
            EXPECT_TRUE(rtl ? xs[i] < xs[i - 1] : xs[i] > xs[i - 1]) << i;
        Rect t = f->TextRect();
        EXPECT_NEAR(std::min(xs.front(), xs.back()), t.x, 0.01);
        EXPECT_NEAR(std::max(xs.front(), xs.back()), t.x + t.width, 0.01);
        EXPECT_NEAR(t.x, 1, 0.01) << "left-aligned, half a caret in";
    }
}

// A selection "world" of "hello world", focused: the picture through the mirrored
// camera matches a right-aligned field drawn without any mirroring.
TEST_F(InputField, RightToLeftFieldReadsAsLaidOutThroughTheMirroredCamera) {
    TextFormat f = WhiteText();
    auto make = [&](TextAlign align) {
        f.align = align;
        auto* in = Add<UIInputField>(20, 100, 320, 40);
        in->SetFormat(f);
        in->SetText("hello world");
        in->SetSelection(6, 11);
        in->Focus();
        return in;
    };
    Layout(false);
    auto* ref = make(TextAlign::Right);
    Image plain = Picture("input_reference.png");
    std::vector<float> refCaret;
    for (int i = 0; i <= ref->Length(); ++i) {
        ref->SetCaret(i);
        refCaret.push_back(20 + ref->CaretX());
    }
    ref->Dispose();
    UIRoot::Inst().Update();

    Layout(true);
    auto* in = make(TextAlign::Left);  // authored left: still right-aligned
    EXPECT_EQ(in->EffectiveAlign(), TextAlign::Right);
    Image img = Picture("input_arabic_layout.png");
    Box field{20, 100, 340, 140};
    auto highlight = [&](const Image& p) {
        Box out{field.x1, field.y1, field.x0, field.y0};
        for (int y = field.y0; y < field.y1; ++y)
            for (int x = field.x0; x < field.x1; ++x)
                if (p.At(x, y).b > p.At(x, y).r + 40) {
                    out.x0 = std::min(out.x0, x), out.x1 = std::max(out.x1, x + 1);
                    out.y0 = std::min(out.y0, y), out.y1 = std::max(out.y1, y + 1);
                }
        return out;
    };
    Box ha = highlight(plain), hb = highlight(img);
    ASSERT_GT(ha.x1 - ha.x0, 20) << "no selection highlight in the reference";
    EXPECT_NEAR(ha.x0, hb.x0, 1);
    EXPECT_NEAR(ha.x1, hb.x1, 1);
    Box ia = InkBox(plain, field), ib = InkBox(img, field);
    EXPECT_NEAR(ia.x0, ib.x0, 1);
    EXPECT_NEAR(ia.x1, ib.x1, 1);
    EXPECT_GT(ib.x1, 334) << "right-aligned on the screen, caret at the end";
    // The highlight covers the second word, at the right end.
    EXPECT_GE(hb.x1, ib.x1 - 2);
    EXPECT_GT(hb.x0, ib.x0 + (ib.x1 - ib.x0) / 3);
    EXPECT_GT(SharedInk(plain, img, field), 0.9) << "the glyphs read mirrored";

    // Pointer on the mirrored screen: a press where the reference shows the place
    // before "world" puts the caret there; a drag to the end selects the word.
    in->SetCaret(0);
    Down(refCaret[6], 120);
    EXPECT_EQ(in->CaretIndex(), 6);
    EXPECT_TRUE(in->IsFocused());
    Move(refCaret[11] + 3, 121);
    Up(refCaret[11] + 3, 121);
    EXPECT_EQ(in->SelectedText(), "world");
    EXPECT_NEAR(Shown(20 + in->CaretX()), refCaret[11], 0.5) << "the caret stands under the finger";
    Down(180, 400);  // a press elsewhere ends the typing
    Up(180, 400);
    EXPECT_FALSE(in->IsFocused());
}

// A text longer than the field scrolls to keep the caret in view and draws
// nothing outside the field, on either camera.
TEST_F(InputField, LongTextScrollsInsideTheField) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right-to-left layout" : "left to right");
        Layout(rtl);
        TextFormat f = WhiteText();
        auto* in = Add<UIInputField>(130, 100, 100, 40);
        in->SetFormat(f);
        in->SetText("the quick brown fox jumps over the lazy dog");
        in->Focus();
        Rect t = in->TextRect();
        ASSERT_GT(t.width, 300);
        EXPECT_GE(in->CaretX(), 0);
        EXPECT_LE(in->CaretX(), 100);
        Image end = Picture(rtl ? "input_scrolled_end_rtl.png" : "input_scrolled_end.png");
        Box inside = InkBox(end, {130, 100, 230, 140});
        EXPECT_GT(inside.x1 - inside.x0, 60) << "the end of the text shows";
        Box left = InkBox(end, {0, 90, 130, 150}), right = InkBox(end, {230, 90, kW, 150});
        EXPECT_GE(left.x0, left.x1) << "ink left of the field";
        EXPECT_GE(right.x0, right.x1) << "ink right of the field";
        // Home scrolls back: Latin text starts at the field's left end on the screen.
        in->KeyDown(InputKey::Home);
        float start = Shown(130 + in->CaretX());
        EXPECT_NEAR(start, 131, 0.5) << "the caret at the field's left end on the screen";
        Image home = Picture(rtl ? "input_scrolled_home_rtl.png" : "input_scrolled_home.png");
        EXPECT_GT(InkBox(home, {130, 100, 230, 140}).x1 - InkBox(home, {130, 100, 230, 140}).x0, 60);
        in->Dispose();
        UIRoot::Inst().Update();
    }
}

}  // namespace
