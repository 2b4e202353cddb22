/*
 * Turns agent movement into fog reveals. FixedUpdate counts physics steps; on a step the interval
 * selects, and only while the update flag is raised, it asks each listed agent whether it moved
 * and passes that position to the collected layers. Layers are gathered in FogOfWarManagerInit,
 * whereas agents come and go through AddAgent and RemoveAgent.
 */
#include "fog/FogOfWarManager.h"

#include <algorithm>
#include <limits>

#include "fog/FogOfWarAgent.h"
#include "fog/FogOfWarWithJob.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FieldInfo.h"

using namespace plat;

namespace FogOfWar {

Weak<FogOfWarManager> FogOfWarManager::_instatnce;

const bool FogOfWarManager::_fieldsRegistered = [] {
    Fields::Range(&FogOfWarManager::intervalFrame, "intervalFrame", 1, std::numeric_limits<int>::max());
    return true;
}();

namespace {
template <class T>
void AddOnce(std::vector<Weak<T>>& set, T* item) {
    if (!item) return;
    // The item is never null here, so an emptied handle cannot match it.
    for (auto& w : set)
        if (w.Get() == item) return;
    set.emplace_back(item);
}
}  // namespace

FogOfWarManager* FogOfWarManager::Instatnce() {
    if (auto* m = _instatnce.Get()) return m;
    Engine* engine = Engine::Current();
    if (!engine) return nullptr;
    for (auto* m : engine->FindComponents<FogOfWarManager>()) {
        if (m->Owner().ActiveInHierarchy()) {
            _instatnce.Reset(m);
            return m;
        }
    }
    // A miss is not cached, so the next call searches again.
    return nullptr;
}

void FogOfWarManager::FogOfWarManagerInit() {
    // The first step raises this to 0, a multiple of any interval: with 8, steps 0, 8 and 16 are
    // due. The agent list is left as it is, which keeps agents added before Start.
    currentFrame = -1;
    requireUpdate = true;
    fowCollection.clear();
    for (auto* layer : GetEngine().FindComponents<FogOfWarWithJob>())
        if (layer->Owner().ActiveInHierarchy()) AddOnce(fowCollection, layer);
}

void FogOfWarManager::AddAgent(FogOfWarAgent* agent) { AddOnce(agents, agent); }

void FogOfWarManager::RemoveAgent(FogOfWarAgent* agent) {
    // Gone agents leave with it: their handles are empty.
    std::erase_if(agents, [agent](const Weak<FogOfWarAgent>& w) { return !w || w.Get() == agent; });
}

void FogOfWarManager::FixedUpdate() {
    ++currentFrame;
    // The remainder takes the sign of the count, so -n ticks as n does; 0 has no
    // remainder and counts as every physics step.
    if (intervalFrame != 0 && currentFrame % intervalFrame != 0) return;
    if (!requireUpdate) return;
    // Lowered before the loop, so a request raised during the reveals survives until the next due
    // step. One raised between due steps waits in the same way.
    requireUpdate = false;
    if (fowCollection.empty()) return;
    for (size_t i = 0; i < agents.size(); ++i) {
        FogOfWarAgent* agent = agents[i].Get();
        if (!agent || !agent->CheckAndRecordPosition()) continue;
        const Vec3 p = agent->GetTransform().Position();
        for (auto& w : fowCollection)
            if (auto* layer = w.Get())
                layer->SetFogOfWarAlpha(p, agent->fogHoleRadius, 0, agent->clearDuration, agent->distanceCheck);
    }
}

}  // namespace FogOfWar
