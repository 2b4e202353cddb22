/*
 * Registers a unit with the fog manager and flags an update when it has moved far enough.
 */
#include "fog/FogOfWarAgent.h"

#include "fog/FogOfWarManager.h"

using namespace plat;

namespace FogOfWar {

// Before the first recording the distance overflows to infinity, so any finite distanceCheck is
// exceeded.
float FogOfWarAgent::DistanceMoved() const { return glm::distance(GetTransform().Position(), lastPosition); }

bool FogOfWarAgent::CheckAndRecordPosition() {
    if (DistanceMoved() > distanceCheck) {
        lastPosition = GetTransform().Position();
        return true;
    }
    return false;
}

void FogOfWarAgent::Start() {
    if (auto* m = FogOfWarManager::Instatnce()) m->AddAgent(this);
}

void FogOfWarAgent::FixedUpdate() {
    // Records nothing, so the flag is raised again each step until CheckAndRecordPosition runs.
    if (DistanceMoved() > distanceCheck)
        if (auto* m = FogOfWarManager::Instatnce()) m->requireUpdate = true;
}

void FogOfWarAgent::OnDestroy() {
    if (auto* m = FogOfWarManager::Instatnce()) m->RemoveAgent(this);
}

}  // namespace FogOfWar
