#pragma once
// What the launcher takes out of the main resource package to start the game: the code
// modules, in load order, each a text asset handed as bytes to the module loader, and
// the entry object it instantiates. Here, below the launcher, so that the package tool
// can check a package against the same list the launcher loads.
#include <array>
#include <string_view>

namespace qel {

struct GamePackageContents {
    static constexpr std::array<std::string_view, 4> ModuleNames = {"Qel.Common.dll", "Qel.Config.dll",
                                                                    "Qel.Framework.dll", "Qel.Logic.dll"};
    static constexpr std::string_view EntryName = "game_entry";  // a scene-object asset
};

}  // namespace qel
