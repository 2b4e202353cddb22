#pragma once

namespace qel {

// The names of the launcher's views.
class AppUIName {
public:
    static constexpr const char* StartPanel = "StartPanel";
    static constexpr const char* MessageBox = "MessageBox";
};

}  // namespace qel
