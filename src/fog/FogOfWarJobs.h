/*
 * Works out which fog pixels must change around a circle and fades them over time.
 * CollectTransitionsJob compares the pixels of a rectangle with their wanted alpha and queues
 * transitions: for refresh when the pixel already has a slot, for modification otherwise.
 * TransitionRefreshSlotJob writes transitions over their existing slots, and UpdateFogOfWarJob
 * turns enabled slots into alpha in the colour buffer. The slot array and the pixel-to-slot map
 * link the stages.
 */
#pragma once
// The bodies of the fog layer's three jobs, inline so that the job system's loops call no
// function per index (a call would cost more than most indices' work). Included by the
// layer, and by whoever runs the jobs directly (the benchmark).
#include <algorithm>
#include <cmath>

#include "fog/FogOfWarWithJob.h"

namespace FogOfWar {
namespace detail {
// 0..1, where not-a-number counts as 1.
inline float Clamp01OrOne(float f) { return std::isnan(f) ? 1.f : std::clamp(f, 0.f, 1.f); }
}  // namespace detail

#define FOG_JOB_INLINE [[gnu::always_inline]] inline

// Row by row: with rect at (5, 7) and width 10, index 23 gives (8, 9).
FOG_JOB_INLINE glm::ivec2 FogOfWarWithJob::CollectTransitionsJob::TransformIndexToPixelCoord(int index) const {
    return {rect.x + index % rect.width, rect.y + index / rect.width};
}

FOG_JOB_INLINE void FogOfWarWithJob::CollectTransitionsJob::CheckAndEnqueueTransition(glm::ivec2 pixelCoord,
                                                                                      plat::Rgba8 initialColor,
                                                                                      uint8_t targetAlpha, float delay,
                                                                                      float duration) const {
    int k = -1;
    if (fowTransitionSlotIndexMap.TryGetValue(PixelKey(pixelCoord.x, pixelCoord.y), k)) {
        const FogOfWarTransition& slot = fowTransitionSlots[k];
        // The map's answer counts only if the slot holds this very pixel; otherwise the pixel is
        // queued as one without a slot.
        if (slot.x == pixelCoord.x && slot.y == pixelCoord.y) {
            // Within one frame the lowest target for a pixel wins.
            if (slot.enabled && slot.targetAlpha <= targetAlpha && slot.timeStamp == timeStamp) return;
            transitionRefreshCollection.Enqueue(
                CreateTransition(pixelCoord, initialColor, targetAlpha, delay, duration));
            return;
        }
    }
    transitionModifyCollection.Enqueue(CreateTransition(pixelCoord, initialColor, targetAlpha, delay, duration));
}

FOG_JOB_INLINE FogOfWarWithJob::FogOfWarTransition FogOfWarWithJob::CollectTransitionsJob::CreateTransition(
    glm::ivec2 pixelCoord, plat::Rgba8 initialColor, uint8_t targetAlpha, float delay, float duration) const {
    return FogOfWarTransition{true,     pixelCoord.x, pixelCoord.y, nowTime,  delay,
                              duration, initialColor, targetAlpha,  timeStamp};
}

FOG_JOB_INLINE void FogOfWarWithJob::CollectTransitionsJob::Execute(int index) const {
    VisitPixel(TransformIndexToPixelCoord(index));
}

// Visits the same pixels as Execute would for each index, but divides only once and then steps
// along the rows.
FOG_JOB_INLINE void FogOfWarWithJob::CollectTransitionsJob::ExecuteRange(int begin, int end) const {
    if (begin >= end) return;
    glm::ivec2 p = TransformIndexToPixelCoord(begin);
    const int xEnd = rect.x + rect.width;
    for (int i = begin; i < end; ++i) {
        VisitPixel(p);
        if (++p.x == xEnd) {
            p.x = rect.x;
            ++p.y;
        }
    }
}

FOG_JOB_INLINE void FogOfWarWithJob::CollectTransitionsJob::VisitPixel(glm::ivec2 p) const {
    const plat::Rgba8 c = fowColorBuffer[p.y * texutreResolution + p.x];
    const int a = c.a;
    const int dx = p.x - centerCoord.x, dy = p.y - centerCoord.y;
    const int d2 = dx * dx + dy * dy;
    if (d2 < radiusSquare) {
        // f rises from the centre to the rim and scales what is left of the current alpha above
        // clearAlpha. With radiusSquare 100, clearSmoothness 0.5 and d2 75, f is 1 - 25/50 = 0.5;
        // alpha 255 and clearAlpha 55 then give 155. At the centre f is -1, clamped to 0, which
        // gives clearAlpha.
        float f = 1.f - float(radiusSquare - d2) / (clearSmoothness * float(radiusSquare));
        f = detail::Clamp01OrOne(f);
        const uint8_t target = uint8_t(int(float(a - clearAlpha) * f + float(clearAlpha)));
        if (target == a) return;
        CheckAndEnqueueTransition(p, c, target, 0, clearDuration);
    } else {
        if (a == 255) return;  // full fog is never re-fogged
        if (a == restoreAlpha) return;
        CheckAndEnqueueTransition(p, c, restoreAlpha, restoreDelay, restoreDuration);
    }
}

FOG_JOB_INLINE void FogOfWarWithJob::TransitionRefreshSlotJob::Execute(int index) const {
    const FogOfWarTransition& t = transitionCollection[index];
    int k = -1;
    // Replaces the whole slot, start time and initial colour included, so the fade restarts. A
    // pixel missing from the map is skipped.
    if (fowTransitionSlotIndexMap.TryGetValue(PixelKey(t.x, t.y), k)) fowTransitionSlots[k] = t;
}

FOG_JOB_INLINE void FogOfWarWithJob::UpdateFogOfWarJob::Execute(int index) const {
    FogOfWarTransition& t = fowTransitionSlots[index];
    if (!t.enabled) return;
    const float e = nowTime - t.startTime - t.startDelay;
    // Nothing is written until the start delay has passed.
    if (e <= 0) return;
    // A duration of zero or less finishes in one step.
    const float p = detail::Clamp01OrOne(t.duration > 0 ? e / t.duration : 1.f);
    const float a0 = float(t.initialColor.a);
    // From alpha 200 to 100 at p 0.25 this gives 175.
    const uint8_t alpha = uint8_t(int(p * (float(t.targetAlpha) - a0) + a0));
    plat::Rgba8 c = t.initialColor;
    c.a = alpha;
    fowColorBuffer[t.y * fowTextureResolution + t.x] = c;
    requireUploadToGpu.SetValue(true);
    // Disabled only after the final alpha is written, so the pixel ends exactly on its target.
    if (p >= 1) t.enabled = false;
}

#undef FOG_JOB_INLINE

}  // namespace FogOfWar
