#include "launcher_core/AppLoger.h"

#include "platform/core/Log.h"

namespace qel {
void AppLoger::LogNormal(const std::string& log) { plat::Log::Info(log); }
}  // namespace qel
