// The widgets built from a UI package take the package rules of text fields under
// right-to-left layout (authored alignment swapped, +2 font size).
#include <gtest/gtest.h>

#include "WidgetFixture.h"
#include "platform/uikit/InputField.h"
#include "platform/uikit/RichText.h"
#include "platform/uikit/ScrollPane.h"
#include "platform/uikit/Slider.h"

namespace {

using namespace plat;
using namespace uitest;

using WidgetPackage = WidgetFixture;

// The align values are the authored, left-to-right ones; the test works out what each becomes in
// either layout. The image in rtLeft comes from the Test package, which the fixture's SetUp has
// already added.
constexpr const char* kPackage = R"({"name": "Widgets", "components": {"Form": {"width": 360, "height": 640, "children": [
  {"type": "richtext", "name": "rtLeft", "x": 10, "y": 10, "width": 300, "height": 30, "fontSize": 20, "align": "left",
   "text": "hi <img src='ui://Test/arrow' width='16' height='16' isEmoji='true'/>"},
  {"type": "richtext", "name": "rtRight", "x": 10, "y": 50, "width": 300, "height": 30, "fontSize": 20, "align": "right",
   "text": "hi"},
  {"type": "input", "name": "inName", "x": 10, "y": 90, "width": 300, "height": 30, "fontSize": 18, "align": "left",
   "text": "abc"},
  {"type": "scrollpane", "name": "pane", "x": 10, "y": 130, "width": 100, "height": 100, "contentWidth": 400,
   "contentHeight": 100, "children": [{"type": "image", "name": "strip", "x": 0, "y": 0, "width": 400, "height": 50}]},
  {"type": "slider", "name": "volume", "x": 10, "y": 240, "width": 200, "height": 30, "min": 10, "max": 20,
   "value": 15, "gripWidth": 10}
]}}})";

TEST_F(WidgetPackage, WidgetsFromAPackageFollowTheTextRules) {
    // Written once, ahead of the loop, since both passes load the same file and only the layout
    // differs.
    WriteResource("UI/Widgets.json", kPackage);
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right-to-left layout" : "left to right");
        // Must come before the package is added and the form built: the layout applies to objects
        // made from now on, so a form built earlier would keep the other rules.
        Layout(rtl);
        ASSERT_NE(UIPackages::AddPackage("UI/Widgets"), nullptr);
        auto* form = UIPackages::CreateObject("Widgets", "Form");
        ASSERT_NE(form, nullptr);
        // dynamic_cast gives null for a missing child as well as for one of the wrong type, so the
        // single ASSERT below covers both and guards the dereferences after it.
        auto* left = dynamic_cast<UIRichTextField*>(form->GetChild("rtLeft"));
        auto* right = dynamic_cast<UIRichTextField*>(form->GetChild("rtRight"));
        auto* input = dynamic_cast<UIInputField*>(form->GetChild("inName"));
        auto* pane = dynamic_cast<UIScrollPane*>(form->GetChild("pane"));
        auto* slider = dynamic_cast<UISlider*>(form->GetChild("volume"));
        ASSERT_TRUE(left && right && input && pane && slider);
        // Right-to-left adds 2 to the authored size: 20 becomes 22 here, and 18 becomes 20 for the
        // input.
        EXPECT_FLOAT_EQ(left->Format().size, rtl ? 22 : 20);
        EXPECT_FLOAT_EQ(input->Format().size, rtl ? 20 : 18);
        EXPECT_EQ(left->EffectiveAlign(), rtl ? TextAlign::Right : TextAlign::Left);
        EXPECT_EQ(right->EffectiveAlign(), rtl ? TextAlign::Left : TextAlign::Right);
        EXPECT_EQ(input->EffectiveAlign(), rtl ? TextAlign::Right : TextAlign::Left);
        ASSERT_EQ(left->Images().size(), 1u);
        // The right-to-left camera flips the whole stage, so the inline picture has to be flagged
        // as mirrored back in that pass and only there.
        EXPECT_EQ(left->Images()[0].mirroredBack, rtl);
        EXPECT_EQ(input->Text(), "abc");
        ASSERT_NE(pane->Container()->GetChild("strip"), nullptr);
        // Content 400 wide in a view 100 wide leaves 400 - 100 = 300 to scroll.
        EXPECT_FLOAT_EQ(pane->MaxScroll().x, 300);
        EXPECT_DOUBLE_EQ(slider->Value(), 15);
        EXPECT_FLOAT_EQ(slider->gripWidth, 10);
        // The form and its package go before the next pass, which adds the package and builds the
        // form again under the other layout.
        form->Dispose();
        UIPackages::RemovePackage("UI/Widgets");
        UIRoot::Inst().Update();
    }
}

}  // namespace
