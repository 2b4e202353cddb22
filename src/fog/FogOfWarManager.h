#pragma once
#include <vector>

#include "platform/engine/Object.h"

namespace FogOfWar {

class FogOfWarAgent;
class FogOfWarWithJob;

// The scene's driver of the fog: every `intervalFrame` physics steps, when some agent may
// have moved, it reveals the fog around each agent that moved more than its
// `distanceCheck` on every layer it collected. Play mode only; main thread only.
// Holds weak handles: destroyed layers and agents are skipped, never touched.
class FogOfWarManager : public plat::Component {
public:
    // Physics steps between reveals; the editor holds it at 1 or more. Set from code, -n
    // counts as n and 0 as every step.
    int intervalFrame = 8;

    // The scene's manager: the cached one while it lives, else the first found on an
    // active object in the loaded scenes (then cached). Nothing when there is none.
    static FogOfWarManager* Instatnce();

    // Restarts the tick count, raises the update flag and collects the layers that are on
    // active objects now.
    void FogOfWarManagerInit();
    void AddAgent(FogOfWarAgent* agent);
    void RemoveAgent(FogOfWarAgent* agent);
    void RegisterAgentUpdate() { requireUpdate = true; }

protected:
    void Start() override { FogOfWarManagerInit(); }
    void FixedUpdate() override;

private:
    friend class FogOfWarAgent;
    static plat::Weak<FogOfWarManager> _instatnce;
    static const bool _fieldsRegistered;
    bool requireUpdate = false;
    int currentFrame = -1;
    std::vector<plat::Weak<FogOfWarWithJob>> fowCollection;
    std::vector<plat::Weak<FogOfWarAgent>> agents;
};

}  // namespace FogOfWar
