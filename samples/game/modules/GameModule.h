// What the sample game's modules share. A module is a shared object loaded from the
// resource package; it links nothing of the launcher and calls the host's own
// symbols, which the host program exports. Only the entry below is visible.
#pragma once
#include <string>

// The host's types keep the host's identity (type information, inline statics):
// their declarations are seen with default visibility.
#pragma GCC visibility push(default)
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#pragma GCC visibility pop

#define QEL_GAME_EXPORT extern "C" __attribute__((visibility("default")))

namespace game {

// The host's object that takes the game's requests by send-message.
inline constexpr const char* HostObject = "AppHost";

inline void Say(const std::string& line) { plat::Log::Info("[game] " + line); }

}  // namespace game
