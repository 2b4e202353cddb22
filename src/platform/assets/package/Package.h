// Package format: file names, safe names, version texts, the manifest, hashes,
// signatures and zip bundles. Used by the asset manager and by the qelpkg tool.
// May include platform/core only (plus OpenSSL and libzip in the sources).
//
//   plat::PackageBuildOptions options;           // input, outRoot, platform, version, key
//   auto built = plat::BuildPackage(options);    // bundles, manifest, signature, version file
//   if (!built) plat::Log::Error(built.error()); // else built->versionFolder
#pragma once
#include "platform/assets/package/Bundle.h"
#include "platform/assets/package/Crypto.h"
#include "platform/assets/package/PackageManifest.h"
#include "platform/assets/package/PackageTool.h"
