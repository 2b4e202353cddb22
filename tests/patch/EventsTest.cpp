// The message families: what each sender copies, and delivery by exact type.
#include <gtest/gtest.h>

#include "patch/events/BattleEventDefine.h"
#include "patch/events/PatchEventDefine.h"
#include "patch/events/SceneEventDefine.h"
#include "patch/events/UserEventDefine.h"
#include "support/Globals.h"

namespace {

using P = qel::PatchEventDefine;
using B = qel::BattleEventDefine;

// Collects the messages a test sends, one list per message type. A test must call Listen before it
// sends, because a message without a listener is dropped.
class EventsTest : public ::testing::Test {
protected:
    void SetUp() override { qeltest::ResetGlobals(); }
    void TearDown() override { qeltest::ResetGlobals(); }

    // The returned reference stays valid for the whole test: the vector lives on the heap and is
    // shared by _keep and the listener, so further Listen calls do not move it.
    template <class M>
    std::vector<std::shared_ptr<M>>& Listen() {
        auto list = std::make_shared<std::vector<std::shared_ptr<M>>>();
        _keep.push_back(list);
        group.AddListener<M>([list](const std::shared_ptr<plat::EventMessage>& m) {
            // The static cast relies on delivery by exact type; a listener for M is handed nothing
            // but an M.
            list->push_back(std::static_pointer_cast<M>(m));
        });
        return *list;
    }
    plat::EventListenerGroup group;

private:
    // Lists of different message types fit in one vector as shared_ptr<void>, which still destroys
    // each with its real type.
    std::vector<std::shared_ptr<void>> _keep;
};

TEST_F(EventsTest, DownloaderRecordsBecomeMessagesWithTheirNumbersAndNames) {
    auto& updates = Listen<P::DownloadUpdate>();
    auto& failures = Listen<P::WebFileDownloadFailed>();
    auto& begins = Listen<P::DownloadFileBegin>();

    // Set as the downloader's callbacks directly.
    std::function<void(const plat::DownloadUpdateData&)> onUpdate = &P::DownloadUpdate::SendEventMessage;
    // This compiles only while the senders can be called with just the downloader's record, which
    // lets them serve as callbacks without a wrapper.
    std::function<void(const plat::DownloadErrorData&)> onError = &P::WebFileDownloadFailed::SendEventMessage;
    std::function<void(const plat::DownloadFileData&)> onBegin = &P::DownloadFileBegin::SendEventMessage;
    // Total and current values differ in both pairs, so swapped fields would show. The numbers
    // agree with each other: 1,572,864 / 10,485,760 is 0.15.
    onUpdate({"MainPkg", 0.15f, 10, 3, 10'485'760, 1'572'864});
    onError({"MainPkg", "code.bundle", "download of code.bundle failed: HTTP 500"});
    // Above the 32-bit range; cut to 32 bits it would arrive as 705,032,704.
    onBegin({"MainPkg", "big.bundle", 5'000'000'000LL});

    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->TotalDownloadCount, 10);
    EXPECT_EQ(updates[0]->CurrentDownloadCount, 3);
    EXPECT_EQ(updates[0]->TotalDownloadSizeBytes, 10'485'760);
    EXPECT_EQ(updates[0]->CurrentDownloadSizeBytes, 1'572'864);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0]->FileName, "code.bundle");
    EXPECT_EQ(failures[0]->Error, "download of code.bundle failed: HTTP 500");
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0]->PackageName, "MainPkg");
    EXPECT_EQ(begins[0]->FileName, "big.bundle");
    EXPECT_EQ(begins[0]->FileSize, 5'000'000'000LL);  // 64-bit sizes survive
}

TEST_F(EventsTest, EachSendIsANewMessageOfItsExactType) {
    auto& steps = Listen<P::PatchStepsChange>();
    auto& found = Listen<P::FoundUpdateFiles>();
    auto& initFailed = Listen<P::InitializeFailed>();
    P::PatchStepsChange::SendEventMessage(qel::DefPatchStep::ClearCacheBundle);
    P::PatchStepsChange::SendEventMessage(qel::DefPatchStep::StartGame);
    P::FoundUpdateFiles::SendEventMessage(2, 1000);
    ASSERT_EQ(steps.size(), 2u);
    // Two sends give two objects, so a listener may keep a message without a later send changing
    // it.
    EXPECT_NE(steps[0], steps[1]);
    EXPECT_EQ(steps[0]->PatchStep, qel::DefPatchStep::ClearCacheBundle);
    // Fixes the number behind StartGame, not just its name, so inserting a step before it fails
    // here.
    EXPECT_EQ(int(steps[1]->PatchStep), 7);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->TotalCount, 2);
    EXPECT_EQ(found[0]->TotalSizeBytes, 1000);
    EXPECT_TRUE(initFailed.empty());
}

TEST_F(EventsTest, BattleAndSceneMessagesCarryTheirValuesToTheirOwnListenersOnly) {
    auto& scores = Listen<B::ScoreChange>();
    auto& over = Listen<B::GameOver>();
    auto& home = Listen<qel::SceneEventDefine::ChangeToHomeScene>();
    B::ScoreChange::SendEventMessage(120);
    qel::SceneEventDefine::ChangeToBattleScene::SendEventMessage();  // nobody listens: dropped
    // Nothing runs between the sends and this check, so delivery has to happen inside
    // SendEventMessage.
    ASSERT_EQ(scores.size(), 1u);
    EXPECT_EQ(scores[0]->CurrentScores, 120);
    EXPECT_TRUE(over.empty());
    EXPECT_TRUE(home.empty());

    auto& enemy = Listen<B::EnemyDead>();
    auto& player = Listen<B::PlayerDead>();
    auto& asteroid = Listen<B::AsteroidExplosion>();
    auto& enemyFire = Listen<B::EnemyFireBullet>();
    auto& playerFire = Listen<B::PlayerFireBullet>();
    const plat::Vec3 pos{1, 2, 3};
    const plat::Quat identity(1, 0, 0, 0);  // w first
    B::EnemyDead::SendEventMessage(pos, identity);
    B::PlayerDead::SendEventMessage({4, 5, 6}, identity);
    // The only rotation here that is not the identity, so a sender that dropped its argument for a
    // default would be noticed.
    B::AsteroidExplosion::SendEventMessage({7, 8, 9}, glm::angleAxis(1.0f, plat::Vec3{0, 1, 0}));
    B::EnemyFireBullet::SendEventMessage({-1, 0, 0}, identity);
    B::PlayerFireBullet::SendEventMessage({0, -1, 0}, identity);

    ASSERT_EQ(enemy.size(), 1u);
    EXPECT_EQ(enemy[0]->Position, pos);
    // Checked by component because the constructor takes w first; a mix-up of the order would put
    // the 1 into x.
    EXPECT_EQ(enemy[0]->Rotation.x, 0.f);
    EXPECT_EQ(enemy[0]->Rotation.y, 0.f);
    EXPECT_EQ(enemy[0]->Rotation.z, 0.f);
    EXPECT_EQ(enemy[0]->Rotation.w, 1.f);
    ASSERT_EQ(player.size(), 1u);
    EXPECT_EQ(player[0]->Position, plat::Vec3(4, 5, 6));
    ASSERT_EQ(asteroid.size(), 1u);
    EXPECT_EQ(asteroid[0]->Rotation, glm::angleAxis(1.0f, plat::Vec3{0, 1, 0}));
    ASSERT_EQ(enemyFire.size(), 1u);
    // Each sender was given its own position, so a message that reached the wrong list would show
    // a foreign value.
    EXPECT_EQ(enemyFire[0]->Position, plat::Vec3(-1, 0, 0));
    ASSERT_EQ(playerFire.size(), 1u);
    EXPECT_EQ(playerFire[0]->Position, plat::Vec3(0, -1, 0));
}

}  // namespace
