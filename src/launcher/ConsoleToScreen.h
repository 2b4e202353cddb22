#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Object.h"

namespace qel {

// Shows the last log lines in red over the screen while enabled.
class ConsoleToScreen : public plat::Component {
public:
    // Appends a message's lines; `stackTrace` and `type` are not read.
    void Log(const std::string& logString, const std::string& stackTrace, plat::LogType type);

    std::string LogStr() const;
    std::vector<std::string> Lines() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnGUI() override;

private:
    static constexpr int maxLines = 50;
    static constexpr int maxLineLength = 120;  // UTF-16 units

    // Log lines may come from any thread, and a handler may still run just after it
    // was removed, so the lines live in a shared, locked block.
    struct State {
        std::mutex mutex;
        std::string logStr;
        std::vector<std::string> lines;
    };
    static void Append(State& state, const std::string& logString);
    std::shared_ptr<State> _state = std::make_shared<State>();
    int _handlerId = 0;
};

}  // namespace qel
