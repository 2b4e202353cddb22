// The package manifest as read from the CDN: the in-place reader must accept and refuse
// what the document-tree reader does, with the same error text and the same manifest;
// what parses must serialise to bytes that parse to the same manifest.
#include "FuzzSupport.h"
#include "platform/assets/package/PackageManifest.h"
#include "support/ManifestTreeParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    const std::string bytes = qelfuzz::Bytes(data, size);
    if (std::string diff = qeltest::ManifestReadersDiffer(bytes); !diff.empty()) {
        std::fprintf(stderr, "the manifest readers differ: %s\n", diff.c_str());
        std::abort();
    }
    auto m = plat::PackageManifest::Parse(bytes);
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
