/*
 * Drives one current node out of a list keyed by type through its enter, update and exit hooks,
 * with a string-keyed store of values beside it. The list owns the nodes and the current pointer
 * only borrows from it. Nodes have to be added before Run or ChangeState can find them, and until
 * one is entered Update does nothing.
 */
#include "platform/messaging/NodeStateMachine.h"

#include "platform/core/Log.h"
#include "platform/messaging/EventBus.h"

namespace plat {

void NodeStateMachine::AddNode(std::type_index type, std::unique_ptr<StateNode> node) {
    if (!node) return;
    if (Find(type)) {
        Log::Error("State node already exists : " + TypeName(type));
        return;
    }
    // Taken before the move empties `node`. OnCreate comes after the insertion, so a node can
    // already be found by its type from inside its own OnCreate.
    StateNode* raw = node.get();
    _nodes.emplace_back(type, std::move(node));
    raw->OnCreate(*this);
}

StateNode* NodeStateMachine::Find(std::type_index type) const {
    for (auto& [t, n] : _nodes)
        if (t == type) return n.get();
    return nullptr;
}

std::string NodeStateMachine::CurrentNodeName() const {
    return _current ? TypeName(std::type_index(typeid(*_current))) : std::string();
}

void NodeStateMachine::Run(std::type_index entry) {
    StateNode* node = Find(entry);
    if (!node) {
        Log::Error("Not found entry node: " + TypeName(entry));
        return;
    }
    _current = node;
    _previous = CurrentNodeName();
    _current->OnEnter();
}

void NodeStateMachine::ChangeState(std::type_index type) {
    StateNode* node = Find(type);
    if (!node) {
        Log::Error("Can not found state node : " + TypeName(type));
        return;
    }
    if (_current) {
        // Stored while _current still points to the node being left, so during OnExit that node is
        // both the current and the previous one.
        _previous = CurrentNodeName();
        _current->OnExit();
    }
    _current = node;
    _current->OnEnter();
}

void NodeStateMachine::Update() {
    if (_current) _current->OnUpdate();
}

void NodeStateMachine::SetBlackboardValue(const std::string& key, std::any value) { _blackboard[key] = std::move(value); }

void NodeStateMachine::WarnMissing(const std::string& key) { Log::Warning("Not found blackboard value : " + key); }

std::any NodeStateMachine::GetBlackboardValue(const std::string& key) const {
    auto it = _blackboard.find(key);
    if (it == _blackboard.end()) {
        WarnMissing(key);
        return {};
    }
    // A copy: changing it leaves the stored value as it was.
    return it->second;
}

}  // namespace plat
