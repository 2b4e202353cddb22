#include "world/LayeredCloud.h"

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/render/Renderer.h"

namespace Cloud {

void LayeredCloud::Refresh() {
    CloudDestory();
    CloudInit();
}

void LayeredCloud::CloudInit() {
    if (!quadCloudTemplate || quadCloudTemplate->IsDestroyed()) {
        // Most often the fields were set after AddComponent on an active object, whose
        // enable had already run.
        plat::Log::Error("LayeredCloud on '" + Owner().Name() + "': no quadCloudTemplate (" +
                         (quadCloudTemplate ? "its asset was destroyed" : "none set") +
                         ") when enabled, so no layers are built; set the fields before the component is enabled "
                         "(add it to an inactive object, then activate it), or call Refresh() after setting them");
        return;
    }
    if (!quadCloudRef) quadCloudRef.emplace();
    plat::Transform& self = GetTransform();
    const plat::Vec3 p = self.Position();
    if (horizontalStackSize <= 0) return;
    const plat::Vec3 up(0, 1, 0);
    const plat::Vec3 top = p + up * (cloudHeight * 0.5f);
    bool warned = false;
    for (int i = 0; i < horizontalStackSize; ++i) {
        plat::SceneObject* layer = quadCloudTemplate->Instantiate(top - up * (offset() * float(i)), self.Rotation(), &self);
        if (!layer) break;  // the template said why
        auto* renderer = layer->GetComponent<plat::MeshRenderer>();
        if (renderer && renderer->SharedMaterial()) {
            renderer->SharedMaterial()->SetFloat("_MidYValue", self.Position().y);
            renderer->SharedMaterial()->SetFloat("_CloudHeight", cloudHeight);
        } else if (!warned) {
            // The layer still stands in the stack; only its look is not told the heights.
            plat::Log::Warning("LayeredCloud on '" + Owner().Name() + "': template '" + quadCloudTemplate->Name() +
                               "' has no mesh renderer with a shared material; \"_MidYValue\" and \"_CloudHeight\" are not set");
            warned = true;
        }
        quadCloudRef->emplace_back(layer);
    }
}

void LayeredCloud::CloudDestory() {
    if (!quadCloudRef) return;
    plat::Engine& engine = GetEngine();
    for (auto& w : *quadCloudRef) {
        plat::SceneObject* layer = w.Get();
        if (!layer) continue;  // destroyed by someone else
        // In edit mode no frame may follow soon: the layer leaves the stack at once (the
        // engine frees it at the end of the next frame), so a rebuild never sees it.
        if (!engine.IsPlaying()) layer->GetTransform().SetParent(nullptr);
        engine.Destroy(layer);
    }
    quadCloudRef->clear();
}

}  // namespace Cloud
