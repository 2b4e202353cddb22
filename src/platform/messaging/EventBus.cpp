/*
 * Delivers messages synchronously to the listeners registered for their type, newest first. One
 * process-wide registry maps each type to its entries; Add returns an id, and Remove needs that id
 * together with the type. A group records such pairs so that its listeners can be dropped in one
 * call. The initialized flag is only reported: adding and sending do not look at it.
 */
#include "platform/messaging/EventBus.h"

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>

#include "platform/core/Log.h"

namespace plat {
namespace {
struct Entry {
    int id;
    MessageListener fn;
};
struct Bus {
    std::map<std::type_index, std::vector<Entry>> listeners;
    bool initialized = false;
    int next = 1;
};
Bus& B() {
    static Bus b;
    return b;
}
}  // namespace

std::string TypeName(std::type_index t) {
    int status = 0;
    // The demangler returns a malloc'ed buffer, hence the free below; if it fails, the raw name is
    // used.
    char* d = abi::__cxa_demangle(t.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : t.name();
    std::free(d);
    return out;
}

bool EventBus::Initialize() {
    if (B().initialized) {
        Log::Error("EventBus is initialized !");
        return false;
    }
    B().initialized = true;
    return true;
}
bool EventBus::IsInitialized() { return B().initialized; }

// The id counter is not reset, so an id kept from before cannot remove a listener added later.
void EventBus::ResetForTests() {
    B().listeners.clear();
    B().initialized = false;
}

int EventBus::Add(std::type_index type, MessageListener listener) {
    int id = B().next++;
    B().listeners[type].push_back({id, std::move(listener)});
    return id;
}

void EventBus::Remove(std::type_index type, int id) {
    auto it = B().listeners.find(type);
    if (it == B().listeners.end()) return;
    std::erase_if(it->second, [id](const Entry& e) { return e.id == id; });
}

int EventBus::ListenerCount(std::type_index type) {
    auto it = B().listeners.find(type);
    return it == B().listeners.end() ? 0 : static_cast<int>(it->second.size());
}

void EventBus::Send(std::shared_ptr<EventMessage> message) {
    if (!message) return;
    std::type_index type(typeid(*message));
    auto it = B().listeners.find(type);
    if (it == B().listeners.end() || it->second.empty()) return;
    // Snapshot: listeners may add or remove listeners; one removed meanwhile is skipped.
    std::vector<Entry> snapshot = it->second;
    for (auto e = snapshot.rbegin(); e != snapshot.rend(); ++e) {
        // Looked up afresh each round, since a listener may have changed or cleared the map during
        // the previous call.
        auto& live = B().listeners[type];
        bool still = std::any_of(live.begin(), live.end(), [&](const Entry& x) { return x.id == e->id; });
        if (still) e->fn(message);
    }
}

void EventListenerGroup::AddListener(std::type_index type, MessageListener listener) {
    _ids.emplace_back(type, EventBus::Add(type, std::move(listener)));
}

void EventListenerGroup::RemoveAllListeners() {
    for (auto& [type, id] : _ids) EventBus::Remove(type, id);
    _ids.clear();
}

}  // namespace plat
