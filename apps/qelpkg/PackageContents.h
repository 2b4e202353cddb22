// What a game's main package must hold for the launcher to start the game: each code
// module of the launcher's list as a text asset and the entry object as a scene-object
// asset. `qelpkg build` warns with these lines, `qelpkg verify` fails with them.
#pragma once
#include <string>
#include <vector>

#include "platform/assets/package/PackageManifest.h"

namespace qelpkg {

// One line per module or entry the manifest lacks or types wrongly; empty when the
// launcher finds everything. Only the main package ("MainPkg") is checked: the launcher
// loads the game from it alone.
std::vector<std::string> MissingGameContents(const plat::PackageManifest& manifest);

}  // namespace qelpkg
