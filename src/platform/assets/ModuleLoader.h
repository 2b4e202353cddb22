#pragma once
#include <string>

#include "platform/assets/AssetObjects.h"
#include "platform/core/Result.h"

// Every code module exports this one entry; it registers the module's component
// types with plat::ComponentTypes and returns 0 on success.
#define QEL_MODULE_ENTRY "qel_module_init"
extern "C" {
typedef int (*QelModuleInitFn)(void);
}

namespace plat {

// Loads code modules (shared objects) from memory: the bytes go to an anonymous
// memory file, which is loaded and whose entry runs at once. Only text assets read
// from a verified package are accepted. Modules stay loaded for the process (their
// component types are registered for good).
class ModuleLoader {
public:
    static Status Load(const TextAsset& module);

private:
    static Status LoadBytes(const std::string& name, const std::string& bytes);
};

}  // namespace plat
