// A UI package description: added, every component built and the tree drawn small.
#include "FuzzSupport.h"
#include "platform/core/Json.h"
#include "platform/render/Image.h"
#include "platform/uikit/UIPackage.h"
#include "platform/uikit/UIRoot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    std::string bytes = qelfuzz::Bytes(data, size);
    // The lambda holds bytes by reference, so bytes must outlive any call the package makes to it.
    auto loader = [&bytes](const std::string&, const std::string& ext, plat::PackageAssetKind,
                           plat::DestroyMethod&) -> std::optional<std::string> {
        if (ext == ".json") return bytes;
        return std::nullopt;  // images are absent: the toolkit must cope
    };
    if (auto* pkg = plat::UIPackages::AddPackage("UI/Fuzz", loader)) {
        auto doc = plat::ParseJson(bytes);
        // The description is parsed a second time here just to get the component names; each level
        // is checked because the input may be any JSON.
        if (doc && doc->is_object() && doc->contains("components") && (*doc)["components"].is_object()) {
            for (auto& [name, desc] : (*doc)["components"].items()) {
                // A component that can't be built gives null and is skipped, and the others still
                // go under the shared root.
                if (auto* c = plat::UIPackages::CreateObject(pkg->Name(), name)) {
                    plat::UIRoot::Inst().AddChild(c);
                    if (doc->contains("images") && (*doc)["images"].is_object())
                        for (auto& [item, path] : (*doc)["images"].items()) (void)pkg->GetImage(item);
                }
            }
            plat::Image target(48, 48);
            plat::UIRoot::Inst().Update();
            plat::UIRoot::Inst().Render(target);
        }
    }
    // Runs also when AddPackage failed, so that the next input starts without this one's objects.
    plat::UIRoot::ResetAll();
    return 0;
}
