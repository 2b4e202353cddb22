#include "patch/events/BattleEventDefine.h"

#include <memory>

namespace qel {
namespace {
template <class M>
void SendPlaced(plat::Vec3 position, plat::Quat rotation) {
    auto msg = std::make_shared<M>();
    msg->Position = position;
    msg->Rotation = rotation;
    plat::EventBus::Send(std::move(msg));
}
}  // namespace

void BattleEventDefine::ScoreChange::SendEventMessage(int32_t currentScores) {
    auto msg = std::make_shared<ScoreChange>();
    msg->CurrentScores = currentScores;
    plat::EventBus::Send(std::move(msg));
}

void BattleEventDefine::GameOver::SendEventMessage() { plat::EventBus::Send(std::make_shared<GameOver>()); }

void BattleEventDefine::EnemyDead::SendEventMessage(plat::Vec3 position, plat::Quat rotation) {
    SendPlaced<EnemyDead>(position, rotation);
}
void BattleEventDefine::PlayerDead::SendEventMessage(plat::Vec3 position, plat::Quat rotation) {
    SendPlaced<PlayerDead>(position, rotation);
}
void BattleEventDefine::AsteroidExplosion::SendEventMessage(plat::Vec3 position, plat::Quat rotation) {
    SendPlaced<AsteroidExplosion>(position, rotation);
}
void BattleEventDefine::EnemyFireBullet::SendEventMessage(plat::Vec3 position, plat::Quat rotation) {
    SendPlaced<EnemyFireBullet>(position, rotation);
}
void BattleEventDefine::PlayerFireBullet::SendEventMessage(plat::Vec3 position, plat::Quat rotation) {
    SendPlaced<PlayerFireBullet>(position, rotation);
}

}  // namespace qel
