#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/SceneObjectTemplate.h"

namespace Cloud {

// A volume of cloud drawn as a stack of flat layers: `horizontalStackSize` copies of the
// template layer spread over `cloudHeight` along world up, as children of this object,
// top first. The template's shared material is told the stack's middle height
// ("_MidYValue") and total height ("_CloudHeight"). Built on enable, removed on disable;
// runs in edit mode too. The layers are this component's; the template and its material
// are the scene's.
class LayeredCloud : public plat::Component {
public:
    int horizontalStackSize = 20;
    float cloudHeight = 1;
    std::shared_ptr<plat::SceneObjectTemplate> quadCloudTemplate;

    // Rebuilds the stack from the current fields.
    void Refresh();
    bool RunsInEditMode() const override { return true; }

    // The layers of the last build (none before the first build with a template).
    const std::optional<std::vector<plat::Weak<plat::SceneObject>>>& Layers() const { return quadCloudRef; }

protected:
    void OnEnable() override { CloudInit(); }
    void OnDisable() override { CloudDestory(); }
    float offset() const { return cloudHeight / float(horizontalStackSize); }

    std::optional<std::vector<plat::Weak<plat::SceneObject>>> quadCloudRef;

private:
    void CloudInit();
    void CloudDestory();
};

}  // namespace Cloud
