/*
 * Each SendEventMessage hands plat::EventBus::Send a new message of its own class, which adds no
 * fields.
 */
#include "patch/events/SceneEventDefine.h"

#include <memory>

namespace qel {

void SceneEventDefine::ChangeToHomeScene::SendEventMessage() { plat::EventBus::Send(std::make_shared<ChangeToHomeScene>()); }
void SceneEventDefine::ChangeToBattleScene::SendEventMessage() {
    plat::EventBus::Send(std::make_shared<ChangeToBattleScene>());
}

}  // namespace qel
