/*
 * Exercises the event bus through listener groups: delivery order, exact type matching, nested
 * sends and removal in the middle of a delivery. Send runs the matching listeners before it
 * returns, so the tests check plain local variables right after it. Registrations sit in a bus
 * shared by the whole process, which is why the fixture resets it around each test and why groups
 * take their own listeners out again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/messaging/EventBus.h"
#include "support/Globals.h"

using namespace plat;

namespace {
struct Ping : EventMessage {
    int n = 0;
};
struct Pong : EventMessage {};
// Derives from Ping but has its own typeid, which is what delivery goes by.
struct SubPing : Ping {};

struct BusFixture : ::testing::Test {
    BusFixture() { qeltest::ResetGlobals(); }
    ~BusFixture() override { qeltest::ResetGlobals(); }
};
}  // namespace

TEST_F(BusFixture, DeliversSynchronouslyLastRegisteredFirstToTheExactTypeOnly) {
    std::vector<std::string> order;
    // Declared after order, so the groups go first at scope end and no listener outlives the
    // vector it refers to.
    EventListenerGroup a, b, c;
    a.AddListener<Ping>([&](auto&) { order.push_back("A"); });
    b.AddListener<Ping>([&](auto&) { order.push_back("B"); });
    c.AddListener<Pong>([&](auto&) { order.push_back("pong"); });
    EventBus::Send(std::make_shared<Ping>());
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A"}));
    order.clear();
    EventBus::Send(std::make_shared<SubPing>());  // not a Ping listener's exact type
    EXPECT_TRUE(order.empty());
}

TEST_F(BusFixture, AMessageNobodyListensToIsDropped) {
    LogCapture log;
    EventBus::Send(std::make_shared<Ping>());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(BusFixture, NestedSendsCompleteBeforeTheOuterReturns) {
    std::vector<std::string> order;
    EventListenerGroup g;
    g.AddListener<Ping>([&](auto&) {
        order.push_back("ping");
        EventBus::Send(std::make_shared<Pong>());
        order.push_back("ping-end");
    });
    g.AddListener<Pong>([&](auto&) { order.push_back("pong"); });
    EventBus::Send(std::make_shared<Ping>());
    EXPECT_EQ(order, (std::vector<std::string>{"ping", "pong", "ping-end"}));
}

TEST_F(BusFixture, GroupsRemoveTheirOwnListenersEvenDuringDelivery) {
    int a = 0, b = 0;
    EventListenerGroup ga;
    auto gb = std::make_unique<EventListenerGroup>();
    ga.AddListener<Ping>([&](auto&) { ++a; });
    // Registered second and therefore run first, so it can remove the other listener while the
    // same message is still being delivered.
    gb->AddListener<Ping>([&](auto&) {
        ++b;
        ga.RemoveAllListeners();  // A has not run yet: it must not
    });
    EventBus::Send(std::make_shared<Ping>());
    EXPECT_EQ(b, 1);
    EXPECT_EQ(a, 0);
    // Destroying a group unregisters its listeners; ga is already empty, so none remain for Ping.
    gb.reset();
    EXPECT_EQ(EventBus::ListenerCount(typeid(Ping)), 0);
}

TEST_F(BusFixture, InitializeWorksOnceAndListenersSurviveIt) {
    int got = 0;
    EventListenerGroup g;
    // The message arrives as the base type; the cast is valid because only an exact Ping reaches
    // this listener.
    g.AddListener<Ping>([&](const std::shared_ptr<EventMessage>& m) { got = static_cast<Ping&>(*m).n; });
    EXPECT_TRUE(EventBus::Initialize());
    LogCapture log;
    // A second call is refused with one error, and the listener added before the first call still
    // receives the 7 below.
    EXPECT_FALSE(EventBus::Initialize());
    EXPECT_EQ(log.Count(LogType::Error), 1);
    auto p = std::make_shared<Ping>();
    p->n = 7;
    EventBus::Send(p);
    EXPECT_EQ(got, 7);
}
