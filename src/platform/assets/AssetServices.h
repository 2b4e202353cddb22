#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace plat {

// Where the files of a package live on the resource server.
class IRemoteServices {
public:
    virtual ~IRemoteServices() = default;
    virtual std::string GetMainUrl(const std::string& fileName) = 0;
    virtual std::string GetFallbackUrl(const std::string& fileName) = 0;
};

// A loaded bundle: its entries by asset name.
class AssetBundle {
public:
    // Reads a zip bundle held in memory; an error names what was wrong.
    static Result<std::shared_ptr<AssetBundle>> LoadFromMemory(const std::string& bytes);
    static Result<std::shared_ptr<AssetBundle>> LoadFromFile(const std::string& path);
    bool Has(const std::string& entry) const { return _entries.count(entry) != 0; }
    const std::string* Entry(const std::string& entry) const;
    std::vector<std::string> EntryNames() const;

private:
    std::map<std::string, std::string> _entries;
};

// What a web package hands its decryption service for each bundle file.
struct WebDecryptFileInfo {
    std::string bundleName;
    std::string fileHash;  // SHA-256 (hex) of the bytes as served
    const std::string* fileData = nullptr;  // the manager's bytes; do not change
};
struct WebDecryptResult {
    std::shared_ptr<AssetBundle> bundle;  // null when the bytes could not be loaded
};
class IWebDecryptionServices {
public:
    virtual ~IWebDecryptionServices() = default;
    virtual WebDecryptResult LoadBundle(const WebDecryptFileInfo& fileInfo) = 0;
};

}  // namespace plat
