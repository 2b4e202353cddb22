#pragma once

namespace qel {

// Ids of the launcher's languages. They are saved across runs, so the values
// are fixed; every other number names no launcher language.
class DefLanguageId {
public:
    static constexpr int ChineseSimplified = 1;
    static constexpr int English = 3;
    static constexpr int Arabic = 12;
    static constexpr int Turkish = 13;
};

}  // namespace qel
