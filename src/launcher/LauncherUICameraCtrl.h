#pragma once
#include "platform/engine/Object.h"

namespace qel {

// Kept by name for the launcher scene; its creation callback does nothing.
class LauncherUICameraCtrl : public plat::Component {
protected:
    void Awake() override;
};

}  // namespace qel
