/*
 * Holds named triggers under the hash of their name and logs every set or reset. Both setters go
 * through Record, which changes a trigger only if AddTrigger declared it.
 */
#include "platform/engine/Animator.h"

#include <cstdint>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace plat {

int Animator::StringToHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    int v = int(h);
    return v == -1 ? -2 : v;
}

// Declaring a name again leaves its set state as it was.
void Animator::AddTrigger(std::string_view name) { _triggers[StringToHash(name)].name = std::string(name); }

bool Animator::GetTrigger(int hash) const {
    auto it = _triggers.find(hash);
    return it != _triggers.end() && it->second.set;
}

void Animator::Record(Call::Kind kind, int hash) {
    auto it = _triggers.find(hash);
    bool refused = it == _triggers.end();
    if (refused)
        Log::Warning(fmt::format("Animator on '{0}': no trigger parameter has the hash {1}", Owner().Name(), hash));
    else
        it->second.set = kind == Call::Set;
    // Refused calls are recorded too, with an empty name, since there is no trigger to take it
    // from.
    _calls.push_back({kind, hash, refused ? std::string() : it->second.name, Time::frameCount(), refused});
}

void Animator::SetTrigger(int hash) { Record(Call::Set, hash); }
void Animator::ResetTrigger(int hash) { Record(Call::Reset, hash); }

}  // namespace plat
