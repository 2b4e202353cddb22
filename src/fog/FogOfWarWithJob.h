// fog: the fog of war. Layers (FogOfWarWithJob) hold a square fog texture whose alpha is
// the fog density, changed by timed per-pixel transitions that parallel jobs compute; a
// manager (FogOfWarManager) reveals the fog around moving agents (FogOfWarAgent).
// May include the platform layer (engine, render, jobs) only.
//
// A layer sets itself up when it is enabled, with the values it has then. Inside a scene
// load the creation callbacks wait until the whole scene is built, so fields set right
// after AddComponent count; outside one, enable runs inside AddComponent: add the layer to
// an inactive object, or call FogOfWarInit() once the fields are set.
//
//   auto* o = engine.CreateObject("Fog");
//   o->SetActive(false);                                       // enable waits for the fields
//   o->AddComponent<plat::MeshRenderer>();                     // draws the fog material
//   auto* layer = o->AddComponent<FogOfWarWithJob>();
//   layer->fowTexture = texture;                               // square, readable, alpha = fog
//   layer->fowSizeWS = 256;
//   o->SetActive(true);                                        // enable: set up with these
//   engine.CreateObject("Unit")->AddComponent<FogOfWarAgent>(); // reveals fogHoleRadius around it
//   engine.CreateObject("Fog manager")->AddComponent<FogOfWarManager>(); // drives the reveals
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
// assigned texture itself, in play mode on its own copy made at every set-up. A switch
// between the modes is followed before the layer's next use, so the first reveal of the
// new mode lands in its buffers; back in play mode after edit mode, the play copy goes on
// from the fog it showed, as the manager and agents go on from their state.
//
// Pixels: pixel (x, y) is element y * res + x of the colour buffer; column 0 lies at the
// square's lowest world X and row 0 at its lowest world Z (rows run toward +Z).
//
// Threads: every operation runs on the main thread; the jobs it schedules complete before
// it returns, so nothing else touches the buffers while a job runs.
// Set up between enable and disable when `fowTexture` is a readable square texture,
// `fowSizeWS` is more than 0 and the fog shader is registered; otherwise every operation
// does nothing and one error line at set-up says why (a size made 0 or less later turns
// the layer off with one error line). Units: world lengths in world units, times in game
// seconds.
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

    // Sets the layer up afresh: releases what an earlier set-up made, then a fresh slot
    // table, a fresh copy of the texture (in play mode) and the material set up again.
    void FogOfWarInit();
    void FogOfWarDestory();
    // Pushes texture, centre, size and colour to the material. The texture bound is the
    // one the buffers follow: a texture assigned while the layer runs shows from the next
    // set-up. Without the blur shader (one error line per layer) the plain texture shows.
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
    void LateUpdate() override { UpdateFogOfWarAndTryUpload(false); }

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
    // fowSizeWS is usable; otherwise one error line and the layer is off.
    bool SizeUsable();
    static bool RegisterFields();
    static const bool _fieldsRegistered;
    int _res = 0;
    std::shared_ptr<plat::Texture> _bufferTexture;  // the texture the buffers were made from
    std::shared_ptr<plat::Texture> _assigned;       // the texture assigned in the editor
    std::shared_ptr<plat::Texture> _playCopy;       // the copy play mode works on
    std::shared_ptr<plat::Texture> _playCopyOf;     // the assigned texture it was first taken from
    bool _setUpPlaying = false;
    bool _replacedWarned = false;
    bool _uploadFailedWarned = false;
    bool _blurShaderMissingLogged = false;
};

}  // namespace FogOfWar
