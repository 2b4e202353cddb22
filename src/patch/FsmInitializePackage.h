#pragma once
#include <cstdint>
#include <string>

#include "patch/PatchNodeSupport.h"
#include "platform/assets/AssetServices.h"
#include "platform/messaging/NodeStateMachine.h"

namespace qel {

// Step 0: gets or creates the package and initialises it for the play mode.
class FsmInitializePackage : public plat::StateNode {
public:
    // File addresses on the resource server: host + "/" + file name.
    class RemoteServices : public plat::IRemoteServices {
    public:
        RemoteServices(std::string defaultHostServer, std::string fallbackHostServer);
        std::string GetMainUrl(const std::string& fileName) override;
        std::string GetFallbackUrl(const std::string& fileName) override;

    private:
        const std::string _defaultHostServer;
        const std::string _fallbackHostServer;
    };

    // Bundle loading in play mode Web: the served bytes are the bundle with every
    // byte exclusive-or'ed with KEY.
    class WebDecryption : public plat::IWebDecryptionServices {
    public:
        static constexpr uint8_t KEY = 0x64;
        plat::WebDecryptResult LoadBundle(const plat::WebDecryptFileInfo& fileInfo) override;
    };

    void OnCreate(plat::NodeStateMachine& machine) override { _machine = &machine; }
    void OnEnter() override;
    void OnUpdate() override {}
    void OnExit() override {}

private:
    plat::Routine InitPackage();
    // Patch URL + platform folder + resource version, without any other separator.
    static std::string GetHostServerURL();

    plat::NodeStateMachine* _machine = nullptr;
    patchnode::NodeRoutine _routine;
};

}  // namespace qel
