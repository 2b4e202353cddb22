#pragma once
#include "platform/engine/Object.h"

namespace qel {

// A test component: on its first frame it runs only the resource launch, without
// the rest of the start-up. Never in the same process as the launcher's start-up.
class TestGameAssetMgrStart : public plat::Component {
protected:
    void Start() override;
};

}  // namespace qel
