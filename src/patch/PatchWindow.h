#pragma once
#include "platform/engine/Object.h"

namespace qel {

// An empty scene component, kept by name.
class PatchWindow : public plat::Component {};

}  // namespace qel
