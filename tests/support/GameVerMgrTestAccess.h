#pragma once
// Reaches the version document matching without a server, for tables of documents
// and for fixtures that start a patch from a given document. GameVerMgr names this
// struct as its friend; define it nowhere else.
#include <string>

#include "version/GameVerMgr.h"

namespace Launcher {
struct GameVerMgrTestAccess {
    static void Parse(GameVerMgr& m, const std::string& body) { m.ParseVersionInfo(body); }
};
}  // namespace Launcher
