#pragma once
#include <string>

namespace qel {

class AppLoger {
public:
    static void LogNormal(const std::string& log);
};

}  // namespace qel
