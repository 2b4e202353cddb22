#pragma once
#include "platform/engine/Object.h"

namespace qel {

// The generic containers and engine types that the downloaded code modules rely on.
// Code modules built as C++ instantiate their own templates, so nothing calls this;
// it keeps the list in one place.
class RefTypes : public plat::Component {
public:
    void MyAOTRefs();
};

}  // namespace qel
