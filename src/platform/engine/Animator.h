#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/Object.h"

namespace plat {

// An animation controller reduced to its parameters: trigger parameters declared by name
// and set or reset by the hash of their name. Every set and reset is recorded in order, so
// that tests and the host can see what a component asked for. A hash that names no
// declared trigger is refused with one warning line and recorded as refused.
class Animator : public Component {
public:
    // The one hash for parameter names in the process: 32-bit FNV-1a, never -1 (a name
    // hashing to -1 gets -2), so -1 can stand for "none".
    static int StringToHash(std::string_view name);

    void AddTrigger(std::string_view name);
    bool HasParameter(int hash) const { return _triggers.count(hash) > 0; }
    void SetTrigger(int hash);
    void ResetTrigger(int hash);
    void SetTrigger(std::string_view name) { SetTrigger(StringToHash(name)); }
    void ResetTrigger(std::string_view name) { ResetTrigger(StringToHash(name)); }
    // True while a trigger is set and not reset (nothing consumes triggers here).
    bool GetTrigger(int hash) const;

    struct Call {
        enum Kind { Set, Reset } kind;
        int hash;
        std::string name;  // the declared name, empty when undeclared
        long frame;
        bool refused;
    };
    const std::vector<Call>& Calls() const { return _calls; }
    void ClearCalls() { _calls.clear(); }

private:
    struct Trigger {
        std::string name;
        bool set = false;
    };
    void Record(Call::Kind kind, int hash);
    std::unordered_map<int, Trigger> _triggers;
    std::vector<Call> _calls;
};

}  // namespace plat
