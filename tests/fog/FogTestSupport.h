#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fog/FogOfWarWithJob.h"
#include "fog/FogShaders.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/render/Renderer.h"

namespace fogtest {

// A layer whose protected state the tests read and set, as the editor would.
class ProbeLayer : public FogOfWar::FogOfWarWithJob {
public:
    using FogOfWarWithJob::AddFogOfWarTransitionSlot;
    using FogOfWarWithJob::FogOfWarTransition;
    using FogOfWarWithJob::fowBlurMaterial;
    using FogOfWarWithJob::fowBlurRT;
    using FogOfWarWithJob::fowBlurRTDummy;
    using FogOfWarWithJob::fowMaterial;
    using FogOfWarWithJob::fowSmoothness;
    using FogOfWarWithJob::fowTextureBlur;
    using FogOfWarWithJob::fowTransitionSlotIndexMap;
    using FogOfWarWithJob::fowTransitionSlots;
    using FogOfWarWithJob::MAX_SIMULTANEOUS_TRANSITIONS;
    using FogOfWarWithJob::slotsUsedCount;

    // The slot that holds pixel (x, y) by the index map, or -1.
    int SlotOf(int x, int y) const {
        int k = -1;
        if (!fowTransitionSlotIndexMap.TryGetValue(x + y * 64000, k)) return -1;
        const auto& s = fowTransitionSlots[k];
        return s.x == x && s.y == y ? k : -1;
    }
    const FogOfWarTransition& Slot(int k) const { return fowTransitionSlots[k]; }
    uint8_t AlphaAt(int x, int y) const { return fowColorBuffer[y * Resolution() + x].a; }
    int EnabledSlots() const {
        int n = 0;
        for (int i = 0; i < MAX_SIMULTANEOUS_TRANSITIONS; ++i) n += fowTransitionSlots[i].enabled;
        return n;
    }
};

// A line of that type holding `part`.
inline bool Logged(const plat::LogCapture& log, plat::LogType type, std::string_view part) {
    for (const auto& l : log.Lines())
        if (l.type == type && l.message.find(part) != std::string::npos) return true;
    return false;
}

inline std::shared_ptr<plat::Texture> FogTexture(int res, uint8_t alpha = 255) {
    return std::make_shared<plat::Texture>(plat::Image(res, res, plat::Rgba8{10, 20, 30, alpha}), "fog");
}

// An engine with the fog shaders and one scene; the game time is set to a whole number
// so that test times add up exactly where they must.
class FogFixture : public ::testing::Test {
protected:
    FogFixture() {
        FogOfWar::RegisterFogShaders();
        engine.fixedDeltaTime = 0.02;
        engine.time = 16;
    }

    // A layer on an object with a mesh renderer, set up by the scene's creation callbacks.
    ProbeLayer* MakeLayer(std::shared_ptr<plat::Texture> tex, const std::function<void(ProbeLayer&)>& edit = {},
                          bool withRenderer = true, std::string name = "FogLayer") {
        ProbeLayer* layer = nullptr;
        engine.LoadScene("fog", [&] {
            auto* o = engine.CreateObject(name);
            if (withRenderer) o->AddComponent<plat::MeshRenderer>();
            layer = o->AddComponent<ProbeLayer>();
            layer->fowTexture = std::move(tex);
            if (edit) edit(*layer);
        });
        return layer;
    }

    plat::Engine engine;
};

}  // namespace fogtest
