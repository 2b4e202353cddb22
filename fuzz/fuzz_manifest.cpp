// The package manifest as read from the CDN: strict parse; what parses must
// serialise to bytes that parse to the same manifest.
#include "FuzzSupport.h"
#include "platform/assets/package/PackageManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    auto m = plat::PackageManifest::Parse(qelfuzz::Bytes(data, size));
    if (!m) return 0;
    std::string canonical = m->Serialize();
    auto again = plat::PackageManifest::Parse(canonical);
    if (!again || again->Serialize() != canonical) std::abort();
    for (auto& b : m->bundles) {
        if (m->FindBundle(b.name) == nullptr) std::abort();
        for (auto& a : b.assets)
            if (m->FindBundleOfAsset(a.name) == nullptr) std::abort();
    }
    return 0;
}
