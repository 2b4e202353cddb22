#pragma once
#include "platform/messaging/EventBus.h"

namespace qel {

// Scene changes, offered to the game code; nothing in the launcher sends them.
class SceneEventDefine {
public:
    class ChangeToHomeScene : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };
    class ChangeToBattleScene : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };
};

}  // namespace qel
