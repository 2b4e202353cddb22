#pragma once
#include "platform/core/Json.h"

namespace plat {

// Components that take fields from a scene-object description (the asset layer's
// SceneObjectAsset) implement this as well: the fields arrive before the component's
// creation callback runs.
class Configurable {
public:
    virtual ~Configurable() = default;
    virtual void Configure(const Json& fields) = 0;
};

}  // namespace plat
