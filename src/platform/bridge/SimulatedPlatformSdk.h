#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bridge/JavaBridge.h"
#include "platform/core/Json.h"
#include "platform/core/Result.h"

namespace plat {

// The maker's platform SDK as a desktop simulation, its answers scripted in JSON
// (format in README.md beside this file). Every call is recorded.
class SimulatedPlatformSdk : public JavaRuntime {
public:
    static constexpr const char* ConfigClass = "zuvSDKBridge.QELSDKConfig";
    static constexpr const char* LogicClass = "zuvSDKBridge.ZuvGameSDKBridgeLogic";
    static constexpr const char* CallbackObject = "SDKHelper";

    struct Call {
        std::string className;
        std::string member;
        std::vector<std::string> args;
        long frame = 0;
    };

    // One scripted answer to "GetGameDomains".
    struct DomainsRound {
        enum class Kind { Domains, Fail, Raw } kind = Kind::Domains;
        std::string payload;  // the text sent with the callback
        int afterFrames = 1;
    };

    // One clear error for a malformed script; nothing is installed then.
    static Result<std::shared_ptr<SimulatedPlatformSdk>> FromJson(const std::string& text,
                                                                  const std::string& origin = "SDK script");
    static Result<std::shared_ptr<SimulatedPlatformSdk>> FromFile(const std::filesystem::path& path);
    // For the host: loads the script and installs it on the bridge. A malformed script
    // gives one error line and nothing (the bridge stays unavailable).
    static std::unique_ptr<JavaBridge::Scope> InstallFromFile(Engine& engine, const std::filesystem::path& path,
                                                              std::shared_ptr<SimulatedPlatformSdk>* installed = nullptr);

    bool HasClass(const std::string& className) const override;
    Result<std::string> GetStaticString(const std::string& className, const std::string& field) override;
    Result<std::string> CallStatic(const std::string& className, const std::string& method,
                                   const std::vector<std::string>& args) override;
    void OnFrame() override;

    std::vector<Call> Calls() const;
    // The calls of one member, in order (e.g. "SetLanguage").
    std::vector<Call> CallsOf(const std::string& member) const;
    // One line per call: `frame 3: zuvSDKBridge.ZuvGameSDKBridgeLogic.SetLanguage("en")`.
    std::string Transcript() const;
    // Answers still to be sent.
    size_t PendingAnswers() const;

private:
    struct Tag {};

public:
    // Made only by the class's own factories: the tag cannot be named outside.
    explicit SimulatedPlatformSdk(const Tag&) {}

private:
    void Record(const std::string& cls, const std::string& member, const std::vector<std::string>& args);

    std::optional<std::string> _sdkType;  // nothing: the field does not exist
    bool _hasSdkTypeField = false;
    std::vector<std::string> _missingClasses;
    std::vector<DomainsRound> _domainRounds;
    size_t _nextRound = 0;
    std::string _regionLanguage;

    struct Pending {
        int framesLeft;
        std::string method;
        std::string arg;
    };
    std::vector<Pending> _pending;
    mutable std::mutex _mutex;
    std::vector<Call> _calls;
};

}  // namespace plat
