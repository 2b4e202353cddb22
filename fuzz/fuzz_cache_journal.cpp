// The download cache's journal ("verified.idx"), read at open beside a bundle file.
#include "FuzzSupport.h"
#include "platform/assets/CacheIndex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    auto root = qelfuzz::Scratch() / "cache";
    std::filesystem::remove_all(root);
    qelfuzz::WriteFile(root / "verified.idx", qelfuzz::Bytes(data, size));
    qelfuzz::WriteFile(root / "bundles" / "a.bundle", "bundle bytes");
    {
        plat::CacheIndex index(root);
        if (!index.Open()) return 0;
        for (auto& [name, entry] : index.Entries()) (void)index.IsVerified(name, entry.first, entry.second);
        (void)index.Record("a.bundle", 12, std::string(64, 'a'));
    }
    plat::CacheIndex again(root);  // what this run wrote must open again
    if (!again.Open()) std::abort();
    return 0;
}
