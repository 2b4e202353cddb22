#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "world/TweenRunner.h"

namespace qel {
namespace {

struct Witness : plat::Component {
    std::vector<long> updates;
    void Update() override { updates.push_back(plat::Time::frameCount()); }
};

// A completion handler runs inside the runner's per-frame callback: when it throws, the
// engine logs it, naming the runner's object and the callback, and the frame goes on.
TEST(TweenHandlerExceptionTest, AThrowingCompletionHandlerIsLoggedAndTheFrameGoesOn) {
    plat::Engine engine;
    TweenRunner* runner = TweenRunner::instance();
    ASSERT_NE(runner, nullptr);
    auto* witness = engine.CreateObject("witness")->AddComponent<Witness>();
    auto* mover = engine.CreateObject("mover");
    auto* other = engine.CreateObject("other");
    long thrownIn = 0;
    runner->positionTo(&mover->GetTransform(), 0.1f, plat::Vec3(1, 0, 0))
        .setCompletionHandler([&](plat::Transform*) {
            thrownIn = plat::Time::frameCount();
            throw std::runtime_error("handler boom");
        });
    runner->positionTo(&other->GetTransform(), 1.0f, plat::Vec3(0, 0, 5));
    plat::LogCapture log;
    for (int i = 0; i < 10; ++i) engine.Step(0.05);
    ASSERT_GT(thrownIn, 0);
    EXPECT_NE(std::find(witness->updates.begin(), witness->updates.end(), thrownIn), witness->updates.end());
    EXPECT_EQ(witness->updates.size(), 10u);
    EXPECT_GT(other->GetTransform().localPosition.z, 0.f);  // the runner goes on in later frames
    auto errors = log.Messages(plat::LogType::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Update of qel::TweenRunner on 'TweenRunner'"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("handler boom"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace qel
