#include "fog/FogOfWarWithJob.h"

#include <algorithm>
#include <cmath>

#include "fog/FogOfWarShaderParams.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/jobs/Jobs.h"
#include "platform/render/Renderer.h"

using namespace plat;

namespace FogOfWar {
namespace {

constexpr const char* kFogShader = "FogOfWar/FogOfWar";
constexpr const char* kBlurShader = "Hidden/FogOfWar/FogOfWarBlur";

// 0..1 taken as a byte of 0..255, truncated; outside values are held at the ends.
uint8_t FractionToByte(float f) {
    if (!(f > 0)) return 0;
    if (f >= 1) return 255;
    return uint8_t(int(f * 255.f));
}

float Clamp01OrOne(float f) {
    if (std::isnan(f)) return 1;
    return std::clamp(f, 0.f, 1.f);
}

// A non-negative length in pixels; not-a-number and negatives are 0, and the value is held
// below what an int squared can carry.
float PixelLength(float worldLength, float sizeWS, int res) {
    float px = worldLength / sizeWS * float(res);
    if (!(px > 0)) return 0;
    return std::min(px, 46340.f);
}

std::string Who(const Component& c) { return "FogOfWarWithJob on '" + c.Owner().Name() + "'"; }

float NowTime(const Component& c) { return float(c.GetEngine().time); }
int NowFrame(const Component& c) { return int(c.GetEngine().frameCount); }

}  // namespace

FogOfWarWithJob::~FogOfWarWithJob() { FreeBuffers(); }

void FogOfWarWithJob::FogOfWarInit() {
    if (!fowTexture) return;
    if (IsSetUp()) return;  // enabled twice without a disable: keep what runs
    const int w = fowTexture->Width(), h = fowTexture->Height();
    if (w <= 0 || w != h || w > 32768 || !fowTexture->IsReadable() || fowTexture->GetImage().Width() != w) {
        Log::Error(Who(*this) + ": the fog texture must be square, readable and at most 32768 pixels a side (it is " + std::to_string(w) + "x" +
                   std::to_string(h) + (fowTexture->IsReadable() ? "" : ", not readable") + "); the layer stays off");
        return;
    }
    auto shader = Shader::Find(kFogShader);
    if (!shader) {
        Log::Error(Who(*this) + ": no shader named \"" + std::string(kFogShader) +
                   "\" is registered; the layer stays off");
        return;
    }

    fowTransitionSlots = NativeArray<FogOfWarTransition>(MAX_SIMULTANEOUS_TRANSITIONS, Allocator::Persistent);
    fowTransitionSlotIndexMap = NativeHashMap<int, int>(MAX_SIMULTANEOUS_TRANSITIONS, Allocator::Persistent);
    slotsUsedCount = 0;
    if (GetEngine().IsPlaying()) fowTexture = fowTexture->Copy();
    fowColorBuffer = NativeArray<Rgba8>(fowTexture->GetPixelData(), Allocator::Persistent);
    _res = w;
    _sizeWarned = false;

    fowMaterial = std::make_shared<Material>(std::move(shader));
    if (auto* renderer = Owner().GetComponent<MeshRenderer>())
        renderer->SetSharedMaterial(fowMaterial);
    else
        Log::Warning(Who(*this) + ": the object has no mesh renderer; the fog is computed but not drawn");
    FogOfWarShaderParamsSetup();
}

void FogOfWarWithJob::FreeBuffers() {
    if (fowColorBuffer.IsCreated()) fowColorBuffer.Dispose();
    if (fowTransitionSlots.IsCreated()) fowTransitionSlots.Dispose();
    if (fowTransitionSlotIndexMap.IsCreated()) fowTransitionSlotIndexMap.Dispose();
    _res = 0;
}

void FogOfWarWithJob::FogOfWarDestory() {
    if (fowBlurRT) {
        fowBlurRT->Release();
        fowBlurRT.reset();
    }
    if (fowBlurRTDummy) {
        fowBlurRTDummy->Release();
        fowBlurRTDummy.reset();
    }
    fowBlurMaterial.reset();
    FreeBuffers();
    // The renderer keeps drawing with the material it holds; the layer is not set up.
    fowMaterial.reset();
}

void FogOfWarWithJob::FogOfWarShaderParamsSetup() {
    if (!fowMaterial) return;
    bool blurred = false;
    if (fowTextureBlur) {
        if (!fowBlurRT) CreateFogOfWarBlurRenderTexture();
        if (!fowBlurMaterial) {
            fowBlurMaterial = Material::Create(kBlurShader);  // logs a missing shader
            if (fowBlurMaterial) fowBlurMaterial->hideAndDontSave = true;
        }
        if (fowBlurMaterial) {
            BlitFogOfWarTextureBlur();
            blurred = true;
        }
    }
    // Without the blur shader the plain texture shows rather than an empty target.
    if (blurred)
        fowMaterial->SetTexture(FogOfWarShaderParams::FogOfWarTexture, fowBlurRT);
    else
        fowMaterial->SetTexture(FogOfWarShaderParams::FogOfWarTexture, fowTexture);
    fowMaterial->SetVector(FogOfWarShaderParams::FogOfWarCenter, Vec4(fowCenterWS.x, fowCenterWS.y, 0, 0));
    fowMaterial->SetFloat(FogOfWarShaderParams::FogOfWarSize, fowSizeWS);
    fowMaterial->SetColor(FogOfWarShaderParams::FogOfWarColor, fogColor);
}

void FogOfWarWithJob::CreateFogOfWarBlurRenderTexture() {
    const int w = fowTexture->Width(), h = fowTexture->Height();
    fowBlurRT = std::make_shared<RenderTexture>(RenderTextureDescriptor{w, h, RenderTextureFormat::ARGB32, 0},
                                                "FogOfWarBlurRT");
    fowBlurRTDummy = std::make_shared<RenderTexture>(RenderTextureDescriptor{w, h, RenderTextureFormat::ARGB32, 0},
                                                     "FogOfWarBlurRTDummy");
}

void FogOfWarWithJob::BlitFogOfWarTextureBlur() {
    if (!fowBlurMaterial || !fowBlurRT || !fowBlurRTDummy || !fowTexture) return;
    auto s = Graphics::Blit(*fowTexture, *fowBlurRTDummy, *fowBlurMaterial, 0);
    if (s) s = Graphics::Blit(*fowBlurRTDummy, *fowBlurRT, *fowBlurMaterial, 1);
    if (!s) Log::Error(Who(*this) + ": blur failed: " + s.error());
}

void FogOfWarWithJob::UpdateFogOfWarAndTryUpload(bool forceUpload) {
    if (!fowTexture || !IsSetUp()) return;
    NativeReference<bool> requireUpload(Allocator::TempJob, forceUpload);
    UpdateFogOfWarJob job{fowTransitionSlots, _res, NowTime(*this), fowColorBuffer, requireUpload};
    Jobs::ParallelFor(job, slotsUsedCount, 1);
    if (requireUpload.Value()) {
        auto loaded = fowTexture->LoadRawTextureData(fowColorBuffer.AsSpan());
        if (loaded) {
            fowTexture->Apply(true, false);
            if (fowTextureBlur) BlitFogOfWarTextureBlur();
        } else if (!_sizeWarned) {
            // The texture was replaced or resized while enabled: the buffers keep their
            // size until the next disable and enable.
            _sizeWarned = true;
            Log::Warning(Who(*this) + ": fog not uploaded: " + loaded.error() + "; disable and enable the layer");
        }
    }
    requireUpload.Dispose();
}

void FogOfWarWithJob::SetFogOfWarAlpha(Vec3 positionWS, float radiusWS, float clearAlpha, float duration,
                                       float paddingWS) {
    if (!fowTexture || !IsSetUp()) return;
    const int res = _res;
    const float u = (positionWS.x - fowCenterWS.x) / fowSizeWS + 0.5f;
    const float v = (positionWS.z - fowCenterWS.y) / fowSizeWS + 0.5f;
    // Written so that not-a-number (a zero-sized square) is off the square too.
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1) || !(fowSizeWS > 0)) return;

    const int r = int(PixelLength(radiusWS, fowSizeWS, res));
    const int radiusSquare = r * r;
    const int pad = int(std::ceil(std::min(PixelLength(paddingWS, fowSizeWS, res), float(res))));
    const int ext = r + pad;
    const int px = int(u * float(res));
    const int py = int(v * float(res));
    const int xmin = std::clamp(px - ext, 0, res - 1), xmax = std::clamp(px + ext, 0, res - 1);
    const int ymin = std::clamp(py - ext, 0, res - 1), ymax = std::clamp(py + ext, 0, res - 1);
    const int width = xmax - xmin + 1, height = ymax - ymin + 1;

    NativeQueue<FogOfWarTransition> refresh(Allocator::TempJob);
    NativeQueue<FogOfWarTransition> modify(Allocator::TempJob);
    CollectTransitionsJob job{};
    job.fowColorBuffer = fowColorBuffer;
    job.fowTransitionSlots = fowTransitionSlots;
    job.fowTransitionSlotIndexMap = fowTransitionSlotIndexMap;
    job.texutreResolution = res;
    job.rect = IntRect{xmin, ymin, width, height};
    job.centerCoord = glm::ivec2(px, py);
    job.radiusSquare = radiusSquare;
    job.clearAlpha = FractionToByte(clearAlpha);
    job.clearSmoothness = fowSmoothness + 0.0001f;
    job.clearDuration = duration;
    job.restoreAlpha = FractionToByte(fowRestoreAlphaValue);
    job.restoreDuration = fowRestoreDuration;
    job.restoreDelay = fowRestoreDelay;
    job.nowTime = NowTime(*this);
    job.timeStamp = NowFrame(*this);
    job.transitionRefreshCollection = refresh.AsParallelWriter();
    job.transitionModifyCollection = modify.AsParallelWriter();
    Jobs::ParallelFor(job, width * height, 1);

    auto refreshArray = refresh.ToArray(Allocator::TempJob);
    refresh.Dispose();
    AddFogOfWarTransitionSlot(refreshArray, modify);
    refreshArray.Dispose();
    modify.Dispose();
}

void FogOfWarWithJob::AddFogOfWarTransitionSlot(NativeArray<FogOfWarTransition> transitionRefreshCollection,
                                                NativeQueue<FogOfWarTransition> transitionModifyCollection) {
    TransitionRefreshSlotJob refreshJob{transitionRefreshCollection, fowTransitionSlotIndexMap, fowTransitionSlots};
    Jobs::ParallelFor(refreshJob, transitionRefreshCollection.Length(), 1);

    // New transitions take the lowest free slots in queue order; what finds no free slot
    // is dropped with the queue.
    int count = 0;
    int waiting = transitionModifyCollection.Count();
    FogOfWarTransition t;
    for (int i = 0; waiting > 0 && i < MAX_SIMULTANEOUS_TRANSITIONS; ++i) {
        if (!fowTransitionSlots[i].enabled && transitionModifyCollection.TryDequeue(t)) {
            --waiting;
            fowTransitionSlotIndexMap.Set(PixelKey(t.x, t.y), i);
            fowTransitionSlots[i] = t;
        }
        count = i + 1;
    }
    slotsUsedCount = std::max(slotsUsedCount, count);
}

// ---------------------------------------------------------------- jobs

glm::ivec2 FogOfWarWithJob::CollectTransitionsJob::TransformIndexToPixelCoord(int index) const {
    return {rect.x + index % rect.width, rect.y + index / rect.width};
}

void FogOfWarWithJob::CollectTransitionsJob::Execute(int index) const {
    const glm::ivec2 p = TransformIndexToPixelCoord(index);
    const Rgba8 c = fowColorBuffer[p.y * texutreResolution + p.x];
    const int a = c.a;
    const int dx = p.x - centerCoord.x, dy = p.y - centerCoord.y;
    const int d2 = dx * dx + dy * dy;
    if (d2 < radiusSquare) {
        float f = 1.f - float(radiusSquare - d2) / (clearSmoothness * float(radiusSquare));
        f = Clamp01OrOne(f);
        const uint8_t target = uint8_t(int(float(a - clearAlpha) * f + float(clearAlpha)));
        if (target == a) return;
        CheckAndEnqueueTransition(p, c, target, 0, clearDuration);
    } else {
        if (a == 255) return;  // full fog is never re-fogged
        if (a == restoreAlpha) return;
        CheckAndEnqueueTransition(p, c, restoreAlpha, restoreDelay, restoreDuration);
    }
}

void FogOfWarWithJob::CollectTransitionsJob::CheckAndEnqueueTransition(glm::ivec2 pixelCoord, Rgba8 initialColor,
                                                                       uint8_t targetAlpha, float delay,
                                                                       float duration) const {
    int k = -1;
    if (fowTransitionSlotIndexMap.TryGetValue(PixelKey(pixelCoord.x, pixelCoord.y), k)) {
        const FogOfWarTransition& slot = fowTransitionSlots[k];
        if (slot.x == pixelCoord.x && slot.y == pixelCoord.y) {
            // Within one frame the lowest target for a pixel wins.
            if (slot.enabled && slot.targetAlpha <= targetAlpha && slot.timeStamp == timeStamp) return;
            transitionRefreshCollection.Enqueue(CreateTransition(pixelCoord, initialColor, targetAlpha, delay, duration));
            return;
        }
    }
    transitionModifyCollection.Enqueue(CreateTransition(pixelCoord, initialColor, targetAlpha, delay, duration));
}

FogOfWarWithJob::FogOfWarTransition FogOfWarWithJob::CollectTransitionsJob::CreateTransition(
    glm::ivec2 pixelCoord, Rgba8 initialColor, uint8_t targetAlpha, float delay, float duration) const {
    return FogOfWarTransition{true,     pixelCoord.x, pixelCoord.y, nowTime,  delay,
                              duration, initialColor, targetAlpha,  timeStamp};
}

void FogOfWarWithJob::TransitionRefreshSlotJob::Execute(int index) const {
    const FogOfWarTransition& t = transitionCollection[index];
    int k = -1;
    if (fowTransitionSlotIndexMap.TryGetValue(PixelKey(t.x, t.y), k)) fowTransitionSlots[k] = t;
}

void FogOfWarWithJob::UpdateFogOfWarJob::Execute(int index) const {
    FogOfWarTransition& t = fowTransitionSlots[index];
    if (!t.enabled) return;
    const float e = nowTime - t.startTime - t.startDelay;
    if (e <= 0) return;
    const float p = Clamp01OrOne(t.duration > 0 ? e / t.duration : 1.f);
    const float a0 = float(t.initialColor.a);
    const uint8_t alpha = uint8_t(int(p * (float(t.targetAlpha) - a0) + a0));
    Rgba8 c = t.initialColor;
    c.a = alpha;
    fowColorBuffer[t.y * fowTextureResolution + t.x] = c;
    requireUploadToGpu.SetValue(true);
    if (p >= 1) t.enabled = false;
}

}  // namespace FogOfWar
