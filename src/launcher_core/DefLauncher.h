#pragma once

namespace qel {

class DefLauncher {
public:
    static constexpr const char* MainPkgName = "MainPkg";
};

}  // namespace qel
