#pragma once
#include "platform/engine/Object.h"

namespace qel {

// Kept by name for the launcher scene; it has no members.
class LauncherView : public plat::Component {};

}  // namespace qel
