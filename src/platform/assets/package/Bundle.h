#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace plat {

struct BundleEntry {
    std::string name;
    uint64_t size = 0;  // uncompressed
};

// Reads a zip bundle from a file or from bytes. Opening checks every entry: an unsafe
// name (see IsSafeAssetName), a duplicate, a folder entry or a size above the limit
// fails the whole bundle. Reads are bounded by the declared size and the limit.
class BundleReader {
public:
    static constexpr uint64_t kDefaultMaxEntrySize = 256ull << 20;

    static Result<std::unique_ptr<BundleReader>> OpenFile(const std::filesystem::path& path,
                                                          uint64_t maxEntrySize = kDefaultMaxEntrySize);
    // Keeps its own copy of the bytes.
    static Result<std::unique_ptr<BundleReader>> OpenMemory(std::string bytes,
                                                            uint64_t maxEntrySize = kDefaultMaxEntrySize);
    struct Impl;
    // Made only through OpenFile/OpenMemory (Impl is not usable outside).
    explicit BundleReader(std::unique_ptr<Impl> impl);
    ~BundleReader();
    BundleReader(const BundleReader&) = delete;
    BundleReader& operator=(const BundleReader&) = delete;

    const std::vector<BundleEntry>& Entries() const { return _entries; }
    bool Contains(std::string_view name) const;
    Result<std::string> Read(std::string_view name) const;

private:
    static Result<std::unique_ptr<BundleReader>> Finish(std::unique_ptr<Impl> impl, const std::string& origin);
    std::unique_ptr<Impl> _impl;
    std::vector<BundleEntry> _entries;
};

// Writes a deterministic zip: entries sorted by name, fixed timestamps, deflate, so the
// same contents give the same bytes (and hash) on every build.
class BundleWriter {
public:
    // Rejects an unsafe or duplicate name.
    Status Add(std::string name, std::string bytes);
    Status WriteFile(const std::filesystem::path& path) const;
    Result<std::string> ToBytes() const;
    size_t Count() const { return _entries.size(); }

private:
    std::vector<std::pair<std::string, std::string>> _entries;
};

}  // namespace plat
