// fog: the fog of war. Layers (FogOfWarWithJob) hold a square fog texture whose alpha is
// the fog density, changed by timed per-pixel transitions that parallel jobs compute; a
// manager (FogOfWarManager) reveals the fog around moving agents (FogOfWarAgent).
// May include the platform layer (engine, render, jobs) only.
//
//   auto* layer = fogObject->AddComponent<FogOfWarWithJob>();  // fowTexture: a square texture
//   agentObject->AddComponent<FogOfWarAgent>();                // reveals fogHoleRadius around it
//   managerObject->AddComponent<FogOfWarManager>();            // drives the reveals each physics step
#pragma once
#include <cstdint>
#include <memory>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/jobs/NativeContainers.h"
#include "platform/render/Material.h"
#include "platform/render/RenderTexture.h"
#include "platform/render/Texture.h"

namespace FogOfWar {

// One fog layer over a square of the world. Runs in edit mode too: there it works on the
// assigned texture itself, in play mode on its own copy made at every enable.
//
// Threads: every operation runs on the main thread; the jobs it schedules complete before
// it returns, so nothing else touches the buffers while a job runs.
// Set up between enable and disable when `fowTexture` is a readable square texture and
// the fog shader is registered; otherwise every operation does nothing (one error line
// at enable says why). Units: world lengths in world units, times in game seconds.
class FogOfWarWithJob : public plat::Component {
public:
    std::shared_ptr<plat::Texture> fowTexture;
    plat::Vec2 fowCenterWS{0, 0};  // x is world X, y is world Z
    float fowSizeWS = 512;
    float fowRestoreDelay = 0;        // 0 to 100
    float fowRestoreDuration = 2;     // 0 to 25
    float fowRestoreAlphaValue = 0.8f;  // 0 to 1

protected:
    float fowSmoothness = 1;  // 0 to 1
    bool fowTextureBlur = false;

public:
    plat::Color fogColor{0, 0, 0, 0};

protected:
    static constexpr int MAX_SIMULTANEOUS_TRANSITIONS = 10000;

    struct FogOfWarTransition {
        bool enabled;
        int32_t x;
        int32_t y;
        float startTime;
        float startDelay;
        float duration;
        plat::Rgba8 initialColor;
        uint8_t targetAlpha;
        int32_t timeStamp;
    };

    plat::NativeArray<FogOfWarTransition> fowTransitionSlots;
    plat::NativeHashMap<int, int> fowTransitionSlotIndexMap;
    int slotsUsedCount = 0;
    std::shared_ptr<plat::Material> fowMaterial;
    std::shared_ptr<plat::Material> fowBlurMaterial;
    std::shared_ptr<plat::RenderTexture> fowBlurRT;
    std::shared_ptr<plat::RenderTexture> fowBlurRTDummy;

public:
    // CPU copy of the texture's pixels, element y * res + x.
    plat::NativeArray<plat::Rgba8> fowColorBuffer;

    ~FogOfWarWithJob() override;
    bool RunsInEditMode() const override { return true; }

    void FogOfWarInit();
    void FogOfWarDestory();
    void FogOfWarShaderParamsSetup();
    void UpdateFogOfWarAndTryUpload(bool forceUpload);
    // Reveals a circle of `radiusWS` around `positionWS`: its pixels fade to `clearAlpha`
    // (0 to 1 of full fog) over `duration` seconds with a soft edge; pixels of the box
    // `paddingWS` wider that were revealed before fade back to the restore alpha.
    // A position off the fog square changes nothing; negative or not-a-number lengths
    // count as 0 and `clearAlpha` outside 0..1 is held at the ends. Returns when every new
    // transition is in the table.
    void SetFogOfWarAlpha(plat::Vec3 positionWS, float radiusWS, float clearAlpha, float duration, float paddingWS);

    // Set up now (buffers allocated)?
    bool IsSetUp() const { return fowColorBuffer.IsCreated(); }
    // The side of the buffers in pixels (0 when not set up).
    int Resolution() const { return _res; }

protected:
    void OnEnable() override { FogOfWarInit(); }
    void OnDisable() override { FogOfWarDestory(); }
    void OnValuesEdited() override { FogOfWarShaderParamsSetup(); }
    void LateUpdate() override {
        FollowPlayMode();
        UpdateFogOfWarAndTryUpload(false);
    }

    void CreateFogOfWarBlurRenderTexture();
    void BlitFogOfWarTextureBlur();
    void AddFogOfWarTransitionSlot(plat::NativeArray<FogOfWarTransition> transitionRefreshCollection,
                                   plat::NativeQueue<FogOfWarTransition> transitionModifyCollection);

    static int PixelKey(int x, int y) { return x + y * 64000; }

    struct CollectTransitionsJob {
        plat::NativeArray<plat::Rgba8> fowColorBuffer;  // read only
        plat::NativeArray<FogOfWarTransition> fowTransitionSlots;  // read only
        plat::NativeHashMap<int, int> fowTransitionSlotIndexMap;  // read only
        int texutreResolution;
        plat::IntRect rect;
        glm::ivec2 centerCoord;
        int radiusSquare;
        uint8_t clearAlpha;
        float clearSmoothness;
        float clearDuration;
        uint8_t restoreAlpha;
        float restoreDuration;
        float restoreDelay;
        float nowTime;
        int timeStamp;
        plat::NativeQueue<FogOfWarTransition>::ParallelWriter transitionRefreshCollection;
        plat::NativeQueue<FogOfWarTransition>::ParallelWriter transitionModifyCollection;

        void Execute(int index) const;
        // The same for a run of indices, walking the box's rows without a division each.
        void ExecuteRange(int begin, int end) const;

    private:
        void VisitPixel(glm::ivec2 p) const;
        glm::ivec2 TransformIndexToPixelCoord(int index) const;
        void CheckAndEnqueueTransition(glm::ivec2 pixelCoord, plat::Rgba8 initialColor, uint8_t targetAlpha,
                                       float delay, float duration) const;
        FogOfWarTransition CreateTransition(glm::ivec2 pixelCoord, plat::Rgba8 initialColor, uint8_t targetAlpha,
                                            float delay, float duration) const;
    };

    struct TransitionRefreshSlotJob {
        plat::NativeArray<FogOfWarTransition> transitionCollection;  // read only
        plat::NativeHashMap<int, int> fowTransitionSlotIndexMap;     // read only
        plat::NativeArray<FogOfWarTransition> fowTransitionSlots;
        void Execute(int index) const;
    };

    struct UpdateFogOfWarJob {
        plat::NativeArray<FogOfWarTransition> fowTransitionSlots;
        int fowTextureResolution;
        float nowTime;
        plat::NativeArray<plat::Rgba8> fowColorBuffer;
        plat::NativeReference<bool> requireUploadToGpu;
        void Execute(int index) const;
    };

private:
    void FreeBuffers();
    // The engine switched between edit and play mode since the set-up: set up again, so
    // that play mode never writes into the assigned texture and edit mode works on it.
    void FollowPlayMode();
    int _res = 0;
    std::shared_ptr<plat::Texture> _bufferTexture;  // the texture the buffers were made from
    std::shared_ptr<plat::Texture> _assigned;       // the texture assigned in the editor
    std::shared_ptr<plat::Texture> _playCopy;       // the copy play mode works on
    bool _setUpPlaying = false;
    bool _replacedWarned = false;
};

}  // namespace FogOfWar
