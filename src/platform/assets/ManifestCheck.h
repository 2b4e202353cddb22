#pragma once
#include <string>

#include "platform/assets/ResourcePackage.h"
#include "platform/assets/package/Package.h"
#include "platform/core/Result.h"

namespace plat {

// Verifies `signature` over the exact `manifestBytes` with the PEM public key, then
// parses them strictly (every name through the safe-name checks) and checks that the
// manifest is the package and version asked for (an empty `version`: any version).
// `origin` names the source in errors.
Result<PackageManifestView> VerifyManifest(const std::string& manifestBytes, const std::string& signature,
                                           const std::string& publicKeyPem, const std::string& packageName,
                                           const std::string& version, const std::string& origin);
// The compact form of a verified manifest kept beside the stored copy, so that a
// start reads the bundle list without parsing the JSON again. It names the SHA-256
// of the exact manifest bytes it was made from and ends with a hash of itself.
std::string WriteManifestIndex(const PackageManifestView& m, const std::string& manifestSha256);
// Reads an index made by WriteManifestIndex for the manifest whose bytes hash to
// `manifestSha256`; fails (and the caller parses the manifest) when it was made from
// other bytes, is damaged, or names anything a manifest could not hold. The
// signature of the manifest itself is the caller's to check.
Result<PackageManifestView> ReadManifestIndex(std::string_view index, const std::string& manifestSha256,
                                              const std::string& packageName);

// Version text from a version file (trailing line break allowed).
Result<std::string> CheckVersionText(const std::string& body);

}  // namespace plat
