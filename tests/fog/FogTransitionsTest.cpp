#include <gtest/gtest.h>

#include <map>
#include <set>

#include "FogTestSupport.h"
#include "platform/jobs/Jobs.h"

using namespace fogtest;
using plat::Vec3;

namespace {

// res 512 over 512 world units centred on the origin, the agent's defaults.
constexpr float kRadius = 8, kPad = 1, kClear = 0.2f;

class FogTransitionsTest : public FogFixture {
protected:
    ProbeLayer* Layer512(uint8_t alpha = 255) { return MakeLayer(FogTexture(512, alpha)); }
    static void Reveal(ProbeLayer* l, Vec3 p, float radius = kRadius, float duration = kClear, float pad = kPad) {
        l->SetFogOfWarAlpha(p, radius, 0, duration, pad);
    }
};

// Every pixel of the texture that some slot holds, with that slot.
std::map<std::pair<int, int>, int> PixelsWithSlots(const ProbeLayer& l) {
    std::map<std::pair<int, int>, int> out;
    for (int k = 0; k < l.slotsUsedCount; ++k) {
        const auto& s = l.Slot(k);
        if (s.enabled) out[{s.x, s.y}] = k;
    }
    return out;
}

}  // namespace

TEST_F(FogTransitionsTest, RevealAtTheCentreMakesOneTransitionPerPixelInsideTheCircle) {
    auto* l = Layer512();
    ASSERT_TRUE(l->IsSetUp());
    const long uploads = l->fowTexture->UploadCount();
    Reveal(l, {0, 0, 0});
    EXPECT_EQ(l->slotsUsedCount, 193);
    std::set<int> slots;
    int inside = 0;
    for (int y = 240; y < 272; ++y)
        for (int x = 240; x < 272; ++x) {
            const int d2 = (x - 256) * (x - 256) + (y - 256) * (y - 256);
            const int k = l->SlotOf(x, y);
            if (d2 < 64) {
                ++inside;
                ASSERT_GE(k, 0) << x << "," << y;
                EXPECT_TRUE(l->Slot(k).enabled);
                slots.insert(k);
            } else {
                EXPECT_EQ(k, -1) << x << "," << y;
            }
        }
    EXPECT_EQ(inside, 193);
    EXPECT_EQ(*slots.begin(), 0);
    EXPECT_EQ(*slots.rbegin(), 192);
    EXPECT_EQ(slots.size(), 193u);

    // Targets by d² (truncated, not rounded: d² 2 gives 7.99); d² 58 gives 231.1.
    const std::pair<std::pair<int, int>, int> targets[] = {
        {{256, 256}, 0}, {{257, 256}, 4}, {{257, 257}, 7}, {{260, 256}, 63},
        {{260, 260}, 127}, {{261, 261}, 199}, {{255, 249}, 199}, {{259, 249}, 231},
    };
    for (auto& [p, want] : targets) {
        const int k = l->SlotOf(p.first, p.second);
        ASSERT_GE(k, 0);
        EXPECT_EQ(int(l->Slot(k).targetAlpha), want) << p.first << "," << p.second;
        EXPECT_EQ(l->Slot(k).duration, kClear);
        EXPECT_EQ(l->Slot(k).startDelay, 0);
        EXPECT_EQ(l->Slot(k).initialColor, (plat::Rgba8{10, 20, 30, 255}));
    }
    EXPECT_EQ(l->AlphaAt(256, 256), 255) << "the buffer changes only in an update";
    l->UpdateFogOfWarAndTryUpload(false);  // the same game time: every transition still waits
    EXPECT_EQ(l->AlphaAt(256, 256), 255);
    EXPECT_EQ(l->fowTexture->UploadCount(), uploads) << "nothing written, nothing uploaded";

    engine.Step(0.1);
    EXPECT_EQ(l->AlphaAt(256, 256), 127);
    EXPECT_EQ(l->fowTexture->UploadCount(), uploads + 1);
    engine.Step(0.15);
    int wrong = 0;
    for (auto& [p, want] : targets) wrong += l->AlphaAt(p.first, p.second) != want;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(l->EnabledSlots(), 0);
    EXPECT_EQ(l->fowTexture->UploadCount(), uploads + 2);
    EXPECT_EQ(l->fowTexture->Sampled().At(260, 260).a, 127) << "uploaded";
    EXPECT_EQ(l->fowTexture->Sampled().At(260, 260).r, 10) << "colour channels carried over";
    engine.StepFrames(3, 0.1);
    EXPECT_EQ(l->fowTexture->UploadCount(), uploads + 2) << "nothing runs, nothing is uploaded";
    EXPECT_EQ(l->slotsUsedCount, 193) << "the high-water mark stays";
}

TEST_F(FogTransitionsTest, RevealedPixelsInALaterBoxFogAgainAfterTheDelay) {
    struct Case {
        float delay;
        double wait;
        int alpha;
        float restoreValue = 0.8f;
        int target = 204;
    };
    // 0.6 s of the 2 s fade from 0 to 204 gives 61.2, 0.9 s 91.8: truncated, not rounded.
    // A restore value of 0.5 gives 127.5, taken as 127; 0.6 s toward it 38.1.
    for (const Case c : {Case{0, 0.6, 61}, Case{1, 0.6, 0}, Case{1, 1.6, 61}, Case{0, 0.9, 91},
                         Case{0, 0.6, 38, 0.5f, 127}}) {
        auto* l = Layer512();
        l->fowRestoreDelay = c.delay;
        l->fowRestoreAlphaValue = c.restoreValue;
        Reveal(l, {0, 0, 0});
        engine.Step(0.25);
        ASSERT_EQ(l->AlphaAt(256, 256), 0);
        // 9 px to the right: the old centre is in the box (ext 9) but not in the circle.
        Reveal(l, {9, 0, 0});
        const int k = l->SlotOf(256, 256);
        ASSERT_GE(k, 0);
        EXPECT_EQ(l->Slot(k).targetAlpha, c.target);
        EXPECT_EQ(l->Slot(k).duration, 2.f);
        engine.Step(c.wait);
        EXPECT_EQ(l->AlphaAt(256, 256), c.alpha) << "delay " << c.delay << " wait " << c.wait;
        EXPECT_EQ(l->AlphaAt(246, 256), 255) << "outside the box nothing changes";
    }
}

TEST_F(FogTransitionsTest, WithinOneFrameTheLowestTargetWinsAndALaterFrameReplaces) {
    // Pixel (260, 260): d² 32 from (256, 256) gives 127, d² 16 from (256, 260) gives 63.
    const Vec3 a{0, 0, 0}, b{0, 0, 4};
    for (bool aFirst : {true, false}) {
        auto* l = Layer512();
        Reveal(l, aFirst ? a : b);
        Reveal(l, aFirst ? b : a);
        const int k = l->SlotOf(260, 260);
        ASSERT_GE(k, 0);
        EXPECT_EQ(l->Slot(k).targetAlpha, 63) << (aFirst ? "127 then 63" : "63 then 127");
        Reveal(l, b, kRadius, 9.f);  // the same target again in the same frame: left as it is
        EXPECT_EQ(l->Slot(k).duration, kClear);
        engine.Step(0.01);
        Reveal(l, a, kRadius, 5.f);
        EXPECT_EQ(l->Slot(l->SlotOf(260, 260)).duration, 5.f) << "a later frame always replaces";
    }
}

TEST_F(FogTransitionsTest, RevealsAtTheEdgesVisitOnlyTheBoxInsideTheTexture) {
    // Alpha 100 everywhere: every visited pixel gets a transition, so the slots show the box.
    struct Case {
        float worldX;
        int xmin, xmax;
    };
    for (const Case c : {Case{-256, 0, 9}, Case{256, 503, 511}}) {
        auto* l = Layer512(100);
        Reveal(l, {c.worldX, 0, 0});
        auto pixels = PixelsWithSlots(*l);
        int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
        for (auto& [p, k] : pixels) {
            minX = std::min(minX, p.first), maxX = std::max(maxX, p.first);
            minY = std::min(minY, p.second), maxY = std::max(maxY, p.second);
        }
        EXPECT_EQ(int(pixels.size()), (c.xmax - c.xmin + 1) * 19) << c.worldX;
        EXPECT_EQ(minX, c.xmin);
        EXPECT_EQ(maxX, c.xmax);
        EXPECT_EQ(minY, 247);
        EXPECT_EQ(maxY, 265);
    }
}

TEST_F(FogTransitionsTest, TargetsFollowTheClearAlphaAndTheEdgeSoftness) {
    // f = 1 - (64 - d²) / ((smoothness + 0.0001) * 64) held in 0..1 (not-a-number counts as
    // 1); target = (255 - clear) * f + clear, truncated; clear 0.5 of 255 is 127.
    struct Case {
        float clearAlpha, smoothness;
        int x, y;  // pixel, centre (256, 256)
        int target;  // -1: no transition
    };
    const Case cases[] = {
        {0.5f, 1, 256, 256, 127},  {0.5f, 1, 260, 260, 191},   // d² 0 and 32
        {0, 0.5f, 256, 256, 0},    {0, 0.5f, 260, 260, 0},     // inside (1 - s) r²: fully clear
        {0, 0.5f, 262, 258, 63},   {0, 0.5f, 261, 261, 143},   // d² 40 and 50
        {0, 0, 263, 259, 0},                                   // hard edge: d² 58 clear too
        {0, NAN, 256, 256, -1},                                // f not a number: no change
    };
    for (const Case& c : cases) {
        auto* l = Layer512();
        l->fowSmoothness = c.smoothness;
        l->SetFogOfWarAlpha({0, 0, 0}, kRadius, c.clearAlpha, kClear, kPad);
        const int k = l->SlotOf(c.x, c.y);
        if (c.target < 0) {
            EXPECT_EQ(k, -1) << c.smoothness;
            EXPECT_EQ(l->slotsUsedCount, 0);
            continue;
        }
        ASSERT_GE(k, 0);
        EXPECT_EQ(int(l->Slot(k).targetAlpha), c.target)
            << "clear " << c.clearAlpha << " smoothness " << c.smoothness << " at " << c.x << "," << c.y;
    }
}

TEST_F(FogTransitionsTest, TheBoxAndCircleInPixelsAndWhichOfTheirPixelsChange) {
    // res 512 over 512 units: one pixel a unit. r = radius truncated, ext = r + margin
    // rounded up. Inside the circle a pixel changes unless its target is its alpha; in the
    // box outside it a pixel fogs again unless it is at full fog or at the restore alpha.
    struct Case {
        uint8_t alpha;
        float radius, pad;
        int transitions;
    };
    const Case cases[] = {
        {100, 8, 1, 19 * 19},      {100, 8, 0.3f, 19 * 19},  {100, 8.6f, 0, 17 * 17},
        {100, 8.6f, 1.2f, 21 * 21}, {255, 8.6f, 1, 193},     {204, 8, 1, 193},
        {0, 8, 1, 19 * 19 - 193},
    };
    for (const Case& c : cases) {
        auto* l = Layer512(c.alpha);
        Reveal(l, {0, 0, 0}, c.radius, kClear, c.pad);
        EXPECT_EQ(l->slotsUsedCount, c.transitions)
            << "alpha " << int(c.alpha) << " radius " << c.radius << " margin " << c.pad;
    }
}

TEST_F(FogTransitionsTest, AFadeCarriesTheColourItStartedFrom) {
    auto* l = Layer512();
    Reveal(l, {0, 0, 0});
    l->fowColorBuffer[256 * 512 + 256] = plat::Rgba8{1, 2, 3, 255};  // written by someone else
    engine.Step(0.1);
    EXPECT_EQ(l->fowColorBuffer[256 * 512 + 256], (plat::Rgba8{10, 20, 30, 127}));
}

TEST_F(FogTransitionsTest, WorldPositionsMapToPixelsAtAnyHeight) {
    struct Case {
        Vec3 p;
        int x, y;  // -1: off the square
    };
    const Case cases[] = {
        {{-256, 100, -256}, 0, 0},   {{0, -3, 0}, 256, 256},      {{255.9f, 0, 0}, 511, 256},
        {{-100, 0, 50}, 156, 306},   {{0, 0, 255.9f}, 256, 511},
        {{-256.01f, 0, 0}, -1, -1},  {{256.01f, 0, 0}, -1, -1},  {{0, 0, -256.01f}, -1, -1},
        {{0, 0, 256.01f}, -1, -1},
    };
    for (const Case& c : cases) {
        auto* l = Layer512();
        Reveal(l, c.p, 1, kClear, 0);  // one pixel: the centre
        if (c.x < 0) {
            EXPECT_EQ(l->slotsUsedCount, 0) << c.p.x << "," << c.p.z;
            continue;
        }
        ASSERT_EQ(l->slotsUsedCount, 1) << c.p.x << "," << c.p.z;
        EXPECT_EQ(l->Slot(0).x, c.x);
        EXPECT_EQ(l->Slot(0).y, c.y);
    }
}

TEST_F(FogTransitionsTest, ZeroDurationJumpsToTheTargetAndFreesTheSlot) {
    auto* l = Layer512();
    Reveal(l, {0, 0, 0}, kRadius, 0);
    engine.Step(0.01);
    EXPECT_EQ(l->AlphaAt(256, 256), 0);
    EXPECT_EQ(l->AlphaAt(261, 261), 199);
    EXPECT_EQ(l->EnabledSlots(), 0);
}

TEST_F(FogTransitionsTest, AFullTableDropsNewTransitionsButStillReplacesHeldOnes) {
    auto* l = Layer512();
    // Radius 60: about 11,300 pixels, more than the table holds.
    Reveal(l, {0, 0, 0}, 60, 100);
    EXPECT_EQ(l->slotsUsedCount, 10000);
    EXPECT_EQ(l->EnabledSlots(), 10000);
    auto held = PixelsWithSlots(*l);
    ASSERT_EQ(held.size(), 10000u);

    engine.Step(0.01);
    Reveal(l, {-150, 0, -150}, 8, 100);  // fresh pixels: no slot is free
    EXPECT_EQ(PixelsWithSlots(*l), held);
    Reveal(l, {0, 0, 0}, 60, 7);  // held pixels: replaced in place
    int replaced = 0;
    for (auto& [p, k] : held) replaced += l->Slot(k).duration == 7.f && l->Slot(k).x == p.first;
    EXPECT_EQ(replaced, 10000);
    EXPECT_EQ(PixelsWithSlots(*l), held);
}

TEST_F(FogTransitionsTest, APixelWhoseSlotWentToAnotherGetsANewSlotNeverTheOthers) {
    auto* l = Layer512();
    Reveal(l, {-100, 0, -100}, 1, 0, 0);  // A = (156, 156), one pixel, done at the next update
    ASSERT_EQ(l->SlotOf(156, 156), 0);
    engine.Step(0.01);
    EXPECT_FALSE(l->Slot(0).enabled);
    Reveal(l, {50, 0, 50}, 1, 30, 0);  // B = (306, 306) takes the free slot 0
    ASSERT_EQ(l->SlotOf(306, 306), 0);
    EXPECT_EQ(l->SlotOf(156, 156), -1) << "A's entry is stale";
    engine.Step(0.01);
    // A box around A whose circle misses it: A (alpha 0) fogs again, in a slot of its own.
    Reveal(l, {-97, 0, -100}, 1, 0.2f, 3);
    const int k = l->SlotOf(156, 156);
    ASSERT_GE(k, 1);
    EXPECT_EQ(l->Slot(k).targetAlpha, 204);
    EXPECT_EQ(l->Slot(0).x, 306) << "B keeps its slot";
    EXPECT_EQ(l->Slot(0).duration, 30.f);
}

TEST_F(FogTransitionsTest, NegativeOrNotANumberLengthsCountAsZero) {
    struct Case {
        float radius, pad, sameRadius, samePad;
    };
    for (const Case c : {Case{-8, 1, 0, 1}, Case{8, -1, 8, 0}, Case{NAN, 1, 0, 1}, Case{8, NAN, 8, 0}}) {
        auto* a = Layer512();
        Reveal(a, {0, 0, 0}, 8, kClear, 1);
        engine.Step(0.25);  // a revealed hole that a box can fog again
        Reveal(a, {3, 0, 0}, c.radius, kClear, c.pad);
        auto got = PixelsWithSlots(*a);
        auto* b = Layer512();
        Reveal(b, {0, 0, 0}, 8, kClear, 1);
        engine.Step(0.25);
        Reveal(b, {3, 0, 0}, c.sameRadius, kClear, c.samePad);
        EXPECT_EQ(got, PixelsWithSlots(*b)) << c.radius << " " << c.pad;
        EXPECT_GT(got.size(), 0u);
    }
}

TEST_F(FogTransitionsTest, AZeroSizedSquareOrNotANumberPositionChangesNothing) {
    auto* l = Layer512();
    l->fowSizeWS = 0;
    Reveal(l, {0, 0, 0});
    EXPECT_EQ(l->slotsUsedCount, 0);
    l->fowSizeWS = 512;
    Reveal(l, {NAN, 0, 0});
    EXPECT_EQ(l->slotsUsedCount, 0);
}

TEST_F(FogTransitionsTest, JobsOnManyWorkersGiveTheSerialResult) {
    // The same reveals with one thread and with small chunks on many: the same pixels.
    auto run = [&](int workers, int grain) {
        plat::Jobs::SetWorkerCount(workers);
        plat::Jobs::SetMinimumGrain(grain);
        engine.time = 16;  // both runs see the same game times
        auto* l = Layer512();
        for (int i = 0; i < 6; ++i) {
            Reveal(l, {float(i * 7), 0, float(i * 3)}, 20, 0.3f, 1);
            // and boxes cut by the edges: wider than high and higher than wide
            Reveal(l, {-250.f + float(i), 0, float(i * 9)}, 15, 0.3f, 2);
            Reveal(l, {float(i * 9), 0, 252.f - float(i)}, 15, 0.3f, 2);
            engine.Step(0.05);
        }
        std::vector<uint8_t> alpha;
        for (int i = 0; i < 512 * 512; ++i) alpha.push_back(l->fowColorBuffer[i].a);
        return std::make_pair(alpha, l->EnabledSlots());
    };
    const int grain = plat::Jobs::MinimumGrain();
    const double budget = plat::Jobs::InlineBudgetMicroseconds();
    auto serial = run(1, 1 << 20);
    plat::Jobs::SetInlineBudgetMicroseconds(0);
    auto parallel = run(8, 16);
    plat::Jobs::SetWorkerCount(int(std::thread::hardware_concurrency()));
    plat::Jobs::SetMinimumGrain(grain);
    plat::Jobs::SetInlineBudgetMicroseconds(budget);
    EXPECT_EQ(serial.second, parallel.second);
    EXPECT_TRUE(serial.first == parallel.first);
}
