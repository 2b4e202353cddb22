#pragma once
#include "platform/messaging/EventBus.h"

namespace qel {

// The user's answers to the start panel's boxes; each sends the patch operation's
// state machine back to one node.
class UserEventDefine {
public:
    class UserTryInitialize : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };
    class UserBeginDownloadWebFiles : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };
    class UserTryRequestPackageVersion : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };
    class UserTryUpdatePackageManifest : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };
    class UserTryDownloadWebFiles : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };
};

}  // namespace qel
