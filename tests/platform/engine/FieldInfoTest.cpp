/*
 * Checks that ranges and tooltips registered for component fields are found by type, and that a
 * range takes effect when an edit is announced rather than when code writes the field. The
 * registry is filled once by a namespace-scope initializer before the tests run, so they all read
 * the same entries. Each test builds its own Engine, writes fields directly and then calls
 * NotifyValuesEdited, which has to clamp first and call OnValuesEdited second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/engine/Engine.h"
#include "platform/engine/FieldInfo.h"

using namespace plat;

namespace {

struct Ranged : Component {
    float delay = 0;
    int period = 8;
    double share = 0.5;
    std::string label;
    float unranged = 0;
    float seenAtEdit = -1;  // what the value-edited callback itself saw
    void OnValuesEdited() override { seenAtEdit = delay; }
};
// Adds nothing of its own, so a range or tooltip found through it can only come from the
// registration for Ranged.
struct DerivedRanged : Ranged {};
// Shares the field name delay but is never registered, which shows that lookup goes by type as
// well as by name.
struct Other : Component {
    float delay = 0;
};

const bool registered = [] {
    Fields::Range(&Ranged::delay, "delay", 0, 100);
    Fields::Range(&Ranged::period, "period", 1, std::numeric_limits<int>::max());
    Fields::Range(&Ranged::share, "share", 0, 1);
    Fields::Tooltip(&Ranged::label, "label", "shown over the field");
    // A second registration for delay has to join the entry that already holds its range, not
    // replace it.
    Fields::Tooltip(&Ranged::delay, "delay", "seconds before the fade");
    return true;
}();

}  // namespace

TEST(FieldInfoTest, AnEditedValueIsHeldInsideItsRangeBeforeTheComponentSeesIt) {
    struct Case {
        float delay;
        int period;
        double share;
        float wantDelay;
        int wantPeriod;
        double wantShare;
    };
    // NaN compares false with both ends, so a clamp made of plain comparisons would let it
    // through. The last row wants the lower end, 0, instead.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {50, 8, 0.25, 50, 8, 0.25},  // inside: unchanged
        {0, 1, 0, 0, 1, 0},          // the ends belong to the range
        {100, 1, 1, 100, 1, 1},
        {100.5f, 0, 1.5, 100, 1, 1},
        {-3, -7, -0.1, 0, 1, 0},
        {nan, std::numeric_limits<int>::min(), 0.5, 0, 1, 0.5},
    };
    Engine engine;
    for (const Case& c : cases) {
        auto* r = engine.CreateObject("o")->AddComponent<DerivedRanged>();
        r->delay = c.delay;
        r->period = c.period;
        r->share = c.share;
        r->unranged = -5;
        r->NotifyValuesEdited();
        EXPECT_EQ(r->delay, c.wantDelay) << c.delay;
        EXPECT_EQ(r->seenAtEdit, c.wantDelay) << "clamped before OnValuesEdited";
        EXPECT_EQ(r->period, c.wantPeriod) << c.period;
        EXPECT_EQ(r->share, c.wantShare) << c.share;
        EXPECT_EQ(r->unranged, -5) << "a field without a range is left alone";
    }
}

TEST(FieldInfoTest, CodeMayWriteAnyValueAndOtherTypesAreUntouched) {
    Engine engine;
    auto* o = engine.CreateObject("o");
    auto* r = o->AddComponent<Ranged>();
    auto* other = o->AddComponent<Other>();
    r->delay = 500;
    other->delay = 500;
    // A whole frame passes with 500 in place, so stepping must not clamp.
    engine.Step(0.02);
    EXPECT_EQ(r->delay, 500) << "only an edit clamps";
    other->NotifyValuesEdited();
    EXPECT_EQ(other->delay, 500) << "a field of the same name on another type has no range";
    r->NotifyValuesEdited();
    EXPECT_EQ(r->delay, 100);
}

TEST(FieldInfoTest, RangesAndTooltipsAreFoundForTheTypeAndItsDerivedTypes) {
    Engine engine;
    auto* d = engine.CreateObject("o")->AddComponent<DerivedRanged>();
    const FieldInfo* delay = Fields::Find(*d, "delay");
    ASSERT_NE(delay, nullptr);
    ASSERT_TRUE(delay->range);
    EXPECT_EQ(delay->range->min, 0);
    EXPECT_EQ(delay->range->max, 100);
    EXPECT_EQ(delay->tooltip, "seconds before the fade") << "a range and a tooltip on one field";
    const FieldInfo* label = Fields::Find(*d, "label");
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->range);
    EXPECT_EQ(label->tooltip, "shown over the field");
    EXPECT_EQ(Fields::Find(*d, "unranged"), nullptr);
    auto* other = engine.CreateObject("p")->AddComponent<Other>();
    EXPECT_EQ(Fields::Find(*other, "delay"), nullptr);
}
