// A tiny code module: registers one component type that logs its configured field.
#include "platform/assets/AssetObjects.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"

namespace {
class ModuleEntryComponent : public plat::Component, public plat::Configurable {
public:
    void Configure(const plat::Json& fields) override {
        // A missing greeting or one that is not a string keeps the default "(none)", and the type
        // check stops get from throwing.
        if (fields.contains("greeting") && fields["greeting"].is_string()) _greeting = fields["greeting"].get<std::string>();
    }

protected:
    void Awake() override { plat::Log::Info("module component awake: " + _greeting + " on " + Owner().Name()); }

private:
    std::string _greeting = "(none)";
};
}  // namespace

// C linkage keeps the symbol name unmangled, and default visibility exports it, so it can be found
// by name in the built library.
extern "C" __attribute__((visibility("default"))) int qel_module_init(void) {
    plat::ComponentTypes::Register("ModuleEntryComponent", [] { return std::make_unique<ModuleEntryComponent>(); });
    return 0;
}
