// messaging: the event bus with typed messages and listener groups, and the node
// state machine with its blackboard. May include core and engine.
//
//   plat::EventListenerGroup group;
//   group.AddListener<MyMessage>([](const std::shared_ptr<plat::EventMessage>& m) { /* ... */ });
//   plat::EventBus::Send(std::make_shared<MyMessage>());   // delivered at once, inside Send
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace plat {

// Base of every message; the bus dispatches on the message's exact dynamic type.
class EventMessage {
public:
    virtual ~EventMessage() = default;
};

// (Named apart from the UI toolkit's click-listener class, which shares the namespace.)
using MessageListener = std::function<void(const std::shared_ptr<EventMessage>&)>;

// Delivers a message synchronously, inside Send, to every listener of its exact
// type, the one registered last first. A message nobody listens to is dropped.
class EventBus {
public:
    // One-time initialisation; false (with an error line) the second time.
    // Registering and sending work before it.
    static bool Initialize();
    static bool IsInitialized();
    static void Send(std::shared_ptr<EventMessage> message);
    static int ListenerCount(std::type_index type);
    // Forgets listeners and the initialisation (tests only: one process, many runs).
    static void ResetForTests();

private:
    friend class EventListenerGroup;
    static int Add(std::type_index type, MessageListener listener);
    static void Remove(std::type_index type, int id);
};

// A set of registrations removed together.
class EventListenerGroup {
public:
    EventListenerGroup() = default;
    ~EventListenerGroup() { RemoveAllListeners(); }
    EventListenerGroup(const EventListenerGroup&) = delete;
    EventListenerGroup& operator=(const EventListenerGroup&) = delete;

    template <class T>
    void AddListener(MessageListener listener) {
        AddListener(std::type_index(typeid(T)), std::move(listener));
    }
    void AddListener(std::type_index type, MessageListener listener);
    void RemoveAllListeners();
    size_t Count() const { return _ids.size(); }

private:
    std::vector<std::pair<std::type_index, int>> _ids;
};

// The full name of a type, demangled ("qel::UserEventDefine::UserTryInitialize").
std::string TypeName(std::type_index t);

}  // namespace plat
