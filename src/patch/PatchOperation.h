#pragma once
#include <memory>
#include <string>

#include "platform/assets/AssetOperation.h"
#include "platform/core/Result.h"
#include "platform/messaging/EventBus.h"
#include "platform/messaging/NodeStateMachine.h"

namespace qel {

// The update of one package: a state machine over the eight patch nodes, driven once
// per frame by the asset manager; the user's retry messages send it back to a node.
// It ends only through SetFinish, with Succeed.
class PatchOperation : public plat::AssetSystemOperation {
public:
    enum class ESteps { None = 0, Update = 1, Done = 2 };

    PatchOperation(std::string packageName, plat::AssetPlayMode playMode);

    // Called by the last node, through the machine's owner.
    void SetFinish();

    // Read-only views for diagnostics and tests.
    ESteps Steps() const { return _steps; }
    const std::string& PackageName() const { return _packageName; }
    plat::NodeStateMachine& Machine() { return _machine; }

protected:
    void OnStart() override;
    void OnUpdate() override;
    void OnAbort() override;

private:
    friend struct PatchOperationTestAccess;
    // A message that is none of the five fails as not implemented; the error text is
    // the message type's full name.
    plat::Status OnHandleEventMessage(const std::shared_ptr<plat::EventMessage>& message);

    plat::EventListenerGroup _eventGroup;
    plat::NodeStateMachine _machine;
    const std::string _packageName;
    ESteps _steps = ESteps::None;
};

}  // namespace qel
