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
//
// The fields are read when the component is enabled (and by Refresh), never later. On an
// active object AddComponent enables it at once (outside a scene being built), before any
// field can be set: set them on an inactive object and activate it, or call Refresh():
//
//   auto* clouds = engine.CreateObject("clouds");
//   clouds->SetActive(false);
//   auto* c = clouds->AddComponent<Cloud::LayeredCloud>();
//   c->quadCloudTemplate = quad;   // a quad with a MeshRenderer and a shared material
//   c->cloudHeight = 2;
//   clouds->SetActive(true);       // builds the stack
//
// Enabled without a template it builds nothing and logs one error line saying so; a
// template without a mesh renderer and shared material still stacks, with one warning.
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
