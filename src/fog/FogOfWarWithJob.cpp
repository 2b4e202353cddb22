#include "fog/FogOfWarWithJob.h"

#include <algorithm>
#include <cmath>

#include "fog/FogOfWarJobs.h"
#include "fog/FogOfWarShaderParams.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FieldInfo.h"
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

const bool FogOfWarWithJob::_fieldsRegistered = FogOfWarWithJob::RegisterFields();

bool FogOfWarWithJob::RegisterFields() {
    Fields::Tooltip(&FogOfWarWithJob::fowTexture, "fowTexture",
                    "R通道中存储Alpha的最大值, G通道中存储无法被驱散的迷雾区域");
    Fields::Range(&FogOfWarWithJob::fowRestoreDelay, "fowRestoreDelay", 0, 100);
    Fields::Range(&FogOfWarWithJob::fowRestoreDuration, "fowRestoreDuration", 0, 25);
    Fields::Range(&FogOfWarWithJob::fowRestoreAlphaValue, "fowRestoreAlphaValue", 0, 1);
    Fields::Range(&FogOfWarWithJob::fowSmoothness, "fowSmoothness", 0, 1);
    return true;
}

FogOfWarWithJob::~FogOfWarWithJob() { FreeBuffers(); }

bool FogOfWarWithJob::SizeUsable() {
    if (fowSizeWS > 0 && std::isfinite(fowSizeWS)) return true;
    Log::Error(Who(*this) + ": fowSizeWS must be a finite length of more than 0 (it is " + std::to_string(fowSizeWS) +
               "); the layer is off until it is set up again with a usable size");
    FogOfWarDestory();
    return false;
}

void FogOfWarWithJob::FogOfWarInit() {
    // A layer already set up starts afresh; what it held goes first so nothing leaks.
    if (IsSetUp()) FogOfWarDestory();
    if (!fowTexture) {
        Log::Error(Who(*this) +
                   ": no fog texture is assigned (fowTexture); the layer stays off. Set it before the layer is "
                   "enabled, or call FogOfWarInit() after setting it");
        return;
    }
    if (!SizeUsable()) return;
    const int w = fowTexture->Width(), h = fowTexture->Height();
    if (w <= 0 || w != h || w > 32768 || !fowTexture->IsReadable() || fowTexture->GetImage().Width() != w) {
        Log::Error(Who(*this) + ": the fog texture must be square, readable and at most 32768 pixels a side (it is " +
                   std::to_string(w) + "x" + std::to_string(h) + (fowTexture->IsReadable() ? "" : ", not readable") +
                   "); the layer stays off");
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
    if (fowTexture != _playCopy) _assigned = fowTexture;  // not our own copy from an earlier enable
    _setUpPlaying = GetEngine().IsPlaying();
    if (_setUpPlaying) {
        if (fowTexture == _assigned) _playCopyOf = _assigned;
        fowTexture = _playCopy = fowTexture->Copy();
    }
    fowColorBuffer = NativeArray<Rgba8>(fowTexture->GetPixelData(), Allocator::Persistent);
    _res = w;
    _bufferTexture = fowTexture;
    _replacedWarned = false;
    _uploadFailedWarned = false;

    fowMaterial = std::make_shared<Material>(std::move(shader));
    if (auto* renderer = Owner().GetComponent<MeshRenderer>())
        renderer->SetSharedMaterial(fowMaterial);
    else
        Log::Warning(Who(*this) + ": the object has no mesh renderer; the fog is computed but not drawn");
    FogOfWarShaderParamsSetup();
}

void FogOfWarWithJob::FollowPlayMode() {
    if (!IsSetUp() || GetEngine().IsPlaying() == _setUpPlaying) return;
    const bool toEdit = !GetEngine().IsPlaying();
    FogOfWarDestory();
    if (toEdit && _assigned) {
        fowTexture = _assigned;  // back to the asset, as when play mode ends
    } else if (!toEdit && _playCopy && _playCopyOf && fowTexture == _playCopyOf) {
        // The manager and the agents go on from their state, so the fog does too: the
        // reveals of the earlier play session stay, and agents that stand still keep them.
        fowTexture = _playCopy;
    }
    FogOfWarInit();
}

void FogOfWarWithJob::FreeBuffers() {
    _bufferTexture.reset();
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
    FollowPlayMode();
    if (!fowMaterial || !_bufferTexture) return;
    if (!SizeUsable()) return;  // never hands the material a size it cannot draw
    bool blurred = false;
    if (fowTextureBlur) {
        if (!fowBlurRT) CreateFogOfWarBlurRenderTexture();
        if (!fowBlurMaterial) {
            if (auto shader = Shader::Find(kBlurShader)) {
                fowBlurMaterial = std::make_shared<Material>(std::move(shader));
                fowBlurMaterial->hideAndDontSave = true;
            } else if (!_blurShaderMissingLogged) {
                _blurShaderMissingLogged = true;  // once per layer: set-ups and edits repeat
                Log::Error(Who(*this) + ": no shader named \"" + std::string(kBlurShader) +
                           "\" is registered; the fog shows unblurred");
            }
        }
        if (fowBlurMaterial) {
            BlitFogOfWarTextureBlur();
            blurred = true;
        }
    }
    // Without the blur shader the plain texture shows rather than an empty target. The
    // texture shown is the one the buffers are uploaded to, even when another has been
    // assigned since the set-up: that one would never follow the buffers.
    if (blurred)
        fowMaterial->SetTexture(FogOfWarShaderParams::FogOfWarTexture, fowBlurRT);
    else
        fowMaterial->SetTexture(FogOfWarShaderParams::FogOfWarTexture, _bufferTexture);
    fowMaterial->SetVector(FogOfWarShaderParams::FogOfWarCenter, Vec4(fowCenterWS.x, fowCenterWS.y, 0, 0));
    fowMaterial->SetFloat(FogOfWarShaderParams::FogOfWarSize, fowSizeWS);
    fowMaterial->SetColor(FogOfWarShaderParams::FogOfWarColor, fogColor);
}

void FogOfWarWithJob::CreateFogOfWarBlurRenderTexture() {
    const auto& source = _bufferTexture ? _bufferTexture : fowTexture;
    if (!source) return;
    const int w = source->Width(), h = source->Height();
    fowBlurRT = std::make_shared<RenderTexture>(RenderTextureDescriptor{w, h, RenderTextureFormat::ARGB32, 0},
                                                "FogOfWarBlurRT");
    fowBlurRTDummy = std::make_shared<RenderTexture>(RenderTextureDescriptor{w, h, RenderTextureFormat::ARGB32, 0},
                                                     "FogOfWarBlurRTDummy");
}

void FogOfWarWithJob::BlitFogOfWarTextureBlur() {
    const auto& source = _bufferTexture ? _bufferTexture : fowTexture;
    if (!fowBlurMaterial || !fowBlurRT || !fowBlurRTDummy || !source) return;
    auto s = Graphics::Blit(*source, *fowBlurRTDummy, *fowBlurMaterial, 0);
    if (s) s = Graphics::Blit(*fowBlurRTDummy, *fowBlurRT, *fowBlurMaterial, 1);
    if (!s) Log::Error(Who(*this) + ": blur failed: " + s.error());
}

void FogOfWarWithJob::UpdateFogOfWarAndTryUpload(bool forceUpload) {
    FollowPlayMode();
    if (!fowTexture || !IsSetUp()) return;
    NativeReference<bool> requireUpload(Allocator::TempJob, forceUpload);
    UpdateFogOfWarJob job{fowTransitionSlots, _res, NowTime(*this), fowColorBuffer, requireUpload};
    Jobs::ParallelFor(job, slotsUsedCount, 1);
    if (fowTexture != _bufferTexture && !_replacedWarned) {
        // Another texture was assigned while set up: writing these buffers into it would
        // overwrite its pixels (in edit mode, the asset itself), so the layer goes on with
        // the texture its buffers came from, which the material keeps showing.
        _replacedWarned = true;
        Log::Warning(Who(*this) +
                     ": the fog texture was replaced while the layer runs; the old one is shown and written until "
                     "the layer is set up again (disable and enable, or FogOfWarInit())");
    }
    if (requireUpload.Value()) {
        if (auto loaded = _bufferTexture->LoadRawTextureData(fowColorBuffer.AsSpan())) {
            _bufferTexture->Apply(true, false);
            if (fowTextureBlur) BlitFogOfWarTextureBlur();
        } else if (!_uploadFailedWarned) {
            _uploadFailedWarned = true;  // e.g. made unreadable by someone else
            Log::Warning(Who(*this) + ": fog not uploaded: " + loaded.error());
        }
    }
    requireUpload.Dispose();
}

void FogOfWarWithJob::SetFogOfWarAlpha(Vec3 positionWS, float radiusWS, float clearAlpha, float duration,
                                       float paddingWS) {
    FollowPlayMode();  // a tick in the first frame of a new mode reveals into its buffers
    if (!fowTexture || !IsSetUp()) return;
    if (!SizeUsable()) return;
    const int res = _res;
    const float u = (positionWS.x - fowCenterWS.x) / fowSizeWS + 0.5f;
    const float v = (positionWS.z - fowCenterWS.y) / fowSizeWS + 0.5f;
    // Written so that a not-a-number position is off the square too.
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return;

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

}  // namespace FogOfWar
