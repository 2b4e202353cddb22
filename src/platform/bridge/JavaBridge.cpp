/*
 * Keeps the process's Java runtime in one shared pointer and connects its messages to scene
 * objects. A scope gives the runtime a sink that posts to a main-thread queue, whose pump first
 * calls the runtime's OnFrame and then delivers through Engine::SendMessage, so a message sent in
 * OnFrame arrives in the same pump.
 */
#include "platform/bridge/JavaBridge.h"

#include "platform/bridge/MainThreadQueue.h"
#include "platform/engine/Engine.h"

namespace plat {
namespace {
std::shared_ptr<JavaRuntime>& Installed() {
    static std::shared_ptr<JavaRuntime> r;
    return r;
}
}  // namespace

bool JavaBridge::Available() { return Installed() != nullptr; }
JavaRuntime* JavaBridge::Runtime() { return Installed().get(); }

JavaBridge::Scope::Scope(Engine& engine, std::shared_ptr<JavaRuntime> runtime) : _runtime(std::move(runtime)) {
    // A null runtime makes the scope inert: whatever was installed before stays, and the
    // destructor does nothing.
    if (!_runtime) return;
    auto* rt = _runtime.get();
    _queue = std::make_unique<MainThreadQueue>(engine, [rt] { rt->OnFrame(); });
    auto* queue = _queue.get();
    Engine* e = &engine;
    _runtime->SetMessageSink([queue, e](const std::string& o, const std::string& m, const std::string& a) {
        // Captures the texts by value, because the references end with the sink call.
        queue->Post([e, o, m, a] { e->SendMessage(o, m, a); });
    });
    Installed() = _runtime;
}

JavaBridge::Scope::~Scope() {
    if (!_runtime) return;
    // The sink holds a bare pointer to the queue, so it must be cleared before the queue goes.
    _runtime->SetMessageSink({});
    if (Installed() == _runtime) Installed().reset();
    _queue.reset();
}

Result<JavaClass> JavaClass::Open(const std::string& className) {
    auto* rt = JavaBridge::Runtime();
    if (!rt) return Error{"the Java bridge is unavailable (no Java layer on this platform; a desktop host can load a "
                          "simulated platform SDK script)"};
    if (!rt->HasClass(className)) return Error{"Java class " + className + " not found"};
    return JavaClass(className);
}

Result<std::string> JavaClass::GetStaticString(const std::string& field) const {
    // Looked up on each use, so a JavaClass kept past its scope gets an error and no dangling
    // pointer.
    auto* rt = JavaBridge::Runtime();
    if (!rt) return Error{"the Java bridge is unavailable"};
    return rt->GetStaticString(_name, field);
}

Result<std::string> JavaClass::CallStaticString(const std::string& method, const std::vector<std::string>& args) const {
    auto* rt = JavaBridge::Runtime();
    if (!rt) return Error{"the Java bridge is unavailable"};
    return rt->CallStatic(_name, method, args);
}

Status JavaClass::CallStatic(const std::string& method, const std::vector<std::string>& args) const {
    auto r = CallStaticString(method, args);
    if (!r) return Error{r.error()};
    return {};
}

}  // namespace plat
