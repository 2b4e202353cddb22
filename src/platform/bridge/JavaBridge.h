// bridge: the Java-bridge interface (static fields and methods of Java classes by
// name, send-message callbacks to named scene objects), the simulated platform SDK
// that stands in for the phone's Java layer on a desktop, the ad-mediation SDK
// interface and its simulator, and the queue that hands their callbacks to the
// main thread. May include core and engine only.
//
//   plat::JavaBridge::Scope bridge(engine, sdk);                   // e.g. a SimulatedPlatformSdk
//   auto cls = plat::JavaClass::Open("zuvSDKBridge.QELSDKConfig");
//   if (cls) Use(cls->GetStaticString("QWSDKType"));               // a Result: read it
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Result.h"

namespace plat {

class Engine;
class MainThreadQueue;

// What stands behind the bridge: the phone's Java layer, or a simulation of it.
// All calls come from the main thread.
class JavaRuntime {
public:
    using MessageSink = std::function<void(const std::string& objectName, const std::string& method,
                                           const std::string& arg)>;
    virtual ~JavaRuntime() = default;

    virtual bool HasClass(const std::string& className) const = 0;
    virtual Result<std::string> GetStaticString(const std::string& className, const std::string& field) = 0;
    // A static method with string arguments; the result is its string result (empty for a void method).
    virtual Result<std::string> CallStatic(const std::string& className, const std::string& method,
                                           const std::vector<std::string>& args) = 0;
    // Once per frame, on the main thread, before the frame's messages are delivered.
    virtual void OnFrame() {}

    // Set by the bridge: the runtime's way to send a message to a scene object.
    // Safe from any thread; the message is delivered on the main thread.
    void SetMessageSink(MessageSink sink) { _sink = std::move(sink); }

protected:
    void SendMessageToScene(const std::string& objectName, const std::string& method, const std::string& arg) {
        if (_sink) _sink(objectName, method, arg);
    }

private:
    MessageSink _sink;
};

// The process-wide bridge. Without an installed runtime it is unavailable, as on a
// build without the Java layer: every class open fails.
class JavaBridge {
public:
    static bool Available();
    static JavaRuntime* Runtime();

    // Installs `runtime` for the scope's lifetime; its messages reach scene objects
    // through `engine`'s pump and Engine::SendMessage. The scope must not outlive the engine.
    class Scope {
    public:
        Scope(Engine& engine, std::shared_ptr<JavaRuntime> runtime);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<JavaRuntime> _runtime;
        std::unique_ptr<MainThreadQueue> _queue;
    };
};

// A Java class opened by name; each use opens it afresh, as the callers do.
class JavaClass {
public:
    // Fails when the bridge is unavailable or the class does not exist.
    static Result<JavaClass> Open(const std::string& className);

    const std::string& Name() const { return _name; }
    Result<std::string> GetStaticString(const std::string& field) const;
    Result<std::string> CallStaticString(const std::string& method, const std::vector<std::string>& args = {}) const;
    Status CallStatic(const std::string& method, const std::vector<std::string>& args = {}) const;

private:
    explicit JavaClass(std::string name) : _name(std::move(name)) {}
    std::string _name;
};

}  // namespace plat
