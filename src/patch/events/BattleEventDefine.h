#pragma once
#include <cstdint>

#include "platform/core/Math.h"
#include "platform/messaging/EventBus.h"

namespace qel {

// Battle events, offered to the game code; nothing in the launcher sends them.
class BattleEventDefine {
public:
    class ScoreChange : public plat::EventMessage {
    public:
        int32_t CurrentScores = 0;
        static void SendEventMessage(int32_t currentScores);
    };

    class GameOver : public plat::EventMessage {
    public:
        static void SendEventMessage();
    };

    // The five placed events carry a position and a rotation, copied by value.
    class EnemyDead : public plat::EventMessage {
    public:
        plat::Vec3 Position{0, 0, 0};
        plat::Quat Rotation{1, 0, 0, 0};
        static void SendEventMessage(plat::Vec3 position, plat::Quat rotation);
    };
    class PlayerDead : public plat::EventMessage {
    public:
        plat::Vec3 Position{0, 0, 0};
        plat::Quat Rotation{1, 0, 0, 0};
        static void SendEventMessage(plat::Vec3 position, plat::Quat rotation);
    };
    class AsteroidExplosion : public plat::EventMessage {
    public:
        plat::Vec3 Position{0, 0, 0};
        plat::Quat Rotation{1, 0, 0, 0};
        static void SendEventMessage(plat::Vec3 position, plat::Quat rotation);
    };
    class EnemyFireBullet : public plat::EventMessage {
    public:
        plat::Vec3 Position{0, 0, 0};
        plat::Quat Rotation{1, 0, 0, 0};
        static void SendEventMessage(plat::Vec3 position, plat::Quat rotation);
    };
    class PlayerFireBullet : public plat::EventMessage {
    public:
        plat::Vec3 Position{0, 0, 0};
        plat::Quat Rotation{1, 0, 0, 0};
        static void SendEventMessage(plat::Vec3 position, plat::Quat rotation);
    };
};

}  // namespace qel
