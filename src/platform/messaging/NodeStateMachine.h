#pragma once
#include <any>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace plat {

class NodeStateMachine;

// A state of a NodeStateMachine, identified by its type.
class StateNode {
public:
    virtual ~StateNode() = default;
    virtual void OnCreate(NodeStateMachine& machine) { (void)machine; }
    virtual void OnEnter() {}
    virtual void OnUpdate() {}
    virtual void OnExit() {}
};

// Nodes added by type; running from an entry node enters it; a change of state
// leaves the current node and enters the named one (also when both are the same);
// a change to a node never added logs an error and changes nothing.
class NodeStateMachine {
public:
    explicit NodeStateMachine(std::any owner = {}) : _owner(std::move(owner)) {}

    template <class T>
    T* Owner() const {
        auto p = std::any_cast<T*>(&_owner);
        return p ? *p : nullptr;
    }
    const std::any& OwnerAny() const { return _owner; }

    template <class T, class... A>
    T* AddNode(A&&... args) {
        auto node = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = node.get();
        AddNode(std::type_index(typeid(T)), std::move(node));
        return raw;
    }
    void AddNode(std::type_index type, std::unique_ptr<StateNode> node);

    template <class T>
    void Run() { Run(std::type_index(typeid(T))); }
    void Run(std::type_index entry);

    template <class T>
    void ChangeState() { ChangeState(std::type_index(typeid(T))); }
    void ChangeState(std::type_index type);

    void Update();

    StateNode* CurrentNode() const { return _current; }
    std::string CurrentNodeName() const;
    std::string PreviousNodeName() const { return _previous; }

    void SetBlackboardValue(const std::string& key, std::any value);
    // None, with a warning, for a missing key.
    std::any GetBlackboardValue(const std::string& key) const;
    // The value as a T: none for another type; none, with the same warning, for a
    // missing key.
    template <class T>
    T* Blackboard(const std::string& key) {
        auto it = _blackboard.find(key);
        if (it == _blackboard.end()) {
            WarnMissing(key);
            return nullptr;
        }
        return std::any_cast<T>(&it->second);
    }

private:
    static void WarnMissing(const std::string& key);
    StateNode* Find(std::type_index type) const;
    std::any _owner;
    std::vector<std::pair<std::type_index, std::unique_ptr<StateNode>>> _nodes;
    StateNode* _current = nullptr;
    std::string _previous;
    std::map<std::string, std::any> _blackboard;
};

}  // namespace plat
