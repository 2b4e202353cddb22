#pragma once
#include <string>

#include "platform/assets/ResourcePackage.h"
#include "platform/assets/package/Package.h"
#include "platform/core/Result.h"

namespace plat {

// Verifies `signature` over the exact `manifestBytes` with the PEM public key, then
// parses them strictly (every name through the safe-name checks) and checks that the
// manifest is the package and version asked for. `origin` names the source in errors.
Result<PackageManifestView> VerifyManifest(const std::string& manifestBytes, const std::string& signature,
                                           const std::string& publicKeyPem, const std::string& packageName,
                                           const std::string& version, const std::string& origin);
// Version text from a version file (trailing line break allowed).
Result<std::string> CheckVersionText(const std::string& body);

}  // namespace plat
