// A bundle (zip) as read from the cache or the web: open, list and read every entry.
#include "FuzzSupport.h"
#include "platform/assets/package/Bundle.h"
#include "platform/assets/package/PackageManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    // A small entry limit keeps a "zip bomb" from spending the run on inflating.
    auto r = plat::BundleReader::OpenMemory(qelfuzz::Bytes(data, size), 1 << 20);
    if (!r) return 0;
    for (auto& e : (*r)->Entries()) {
        if (!plat::IsSafeAssetName(e.name) || !(*r)->Contains(e.name)) std::abort();
        auto bytes = (*r)->Read(e.name);
        if (bytes && bytes->size() != e.size) std::abort();
    }
    return 0;
}
