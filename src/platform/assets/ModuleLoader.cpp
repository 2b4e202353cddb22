#include "platform/assets/ModuleLoader.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/Log.h"

namespace plat {

Status ModuleLoader::Load(const TextAsset& module) {
    if (!module.IsVerified())
        return Status::Fail("refusing to load code module " + module.Name() +
                            ": it does not come from a verified package — load it from a package whose manifest "
                            "signature and bundle hash were checked");
    return LoadBytes(module.Name(), module.Bytes());
}

Status ModuleLoader::LoadBytes(const std::string& name, const std::string& bytes) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "\x7f" "ELF", 4) != 0)
        return Status::Fail("code module " + name + " is not a shared object for this device");
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
    if (fd < 0) return Status::Fail("code module " + name + ": cannot create a memory file: " + std::strerror(errno));
    size_t off = 0;
    while (off < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            std::string e = std::strerror(errno);
            ::close(fd);
            return Status::Fail("code module " + name + ": cannot write the memory file: " + e);
        }
        off += size_t(w);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The memory file stays open while the module is loaded: the loader knows objects
    // by path, and a closed descriptor's number (so its path) would be handed to the
    // next module, which would then be taken for this one.
    if (!h) ::close(fd);
    if (!h) {
        const char* e = ::dlerror();
        return Status::Fail("code module " + name + " could not be loaded: " + (e ? e : "unknown error"));
    }
    auto init = reinterpret_cast<QelModuleInitFn>(::dlsym(h, QEL_MODULE_ENTRY));
    if (!init) {
        ::dlclose(h);
        ::close(fd);
        return Status::Fail("code module " + name + " has no entry " QEL_MODULE_ENTRY);
    }
    if (int rc = init(); rc != 0)
        return Status::Fail("code module " + name + ": its entry reported failure (" + std::to_string(rc) + ")");
    Log::Info("code module " + name + " loaded");
    return {};
}

}  // namespace plat
