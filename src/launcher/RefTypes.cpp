#include "launcher/RefTypes.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

namespace qel {

void RefTypes::MyAOTRefs() {
    std::map<int64_t, int32_t> longToInt;
    std::map<int64_t, bool> longToBool;
    std::map<int32_t, glm::vec2> intToVec2;
    std::map<int32_t, glm::vec3> intToVec3;
    std::map<int64_t, glm::vec2> longToVec2;
    std::map<int64_t, glm::vec3> longToVec3;
    std::vector<std::pair<int64_t, glm::vec3>> pairs;
    std::vector<int32_t> ints;
    std::vector<glm::vec2> vec2s;
    std::vector<glm::vec3> vec3s;
    std::vector<glm::ivec2> ivec2s;
    std::vector<glm::ivec3> ivec3s;
    auto timer = std::chrono::steady_clock::now();
    (void)timer;
}

}  // namespace qel
