/*
 * Checks how the device agent derives quality level and frame rate. InitDeviceSetting prefers the
 * stored choices and falls back to the processor and model names, which tell emulators from
 * phones. Its results go to process-wide quality, application and system settings, so the table
 * test resets these before every row. The last test covers the lookup of the active agent.
 */
#include "LauncherFixture.h"
#include "launcher/DeviceAgent.h"

using namespace plat;
using qel::DeviceAgent;
using qel::DeviceLevel;

namespace {
class DeviceAgentTest : public LauncherFixture {};
}

TEST_F(DeviceAgentTest, QualityAndFrameRateFromStoredChoicesOrTheEmulatorTest) {
    struct Case {
        const char* name;
        // Values 1 to 4 stand for Low, Medium, High and Ultra. Anything else counts as not stored:
        // 0 and -1 on a phone give Medium, and 5 on an x86 processor gives High through the
        // emulator test.
        std::optional<int> quality;
        // Stored as text. "1" gives 60, also with spaces around it, while "0", "2" and "fast" give
        // 30. A stored "0" also holds an emulator at 30, where the row without a stored rate gets
        // 60.
        std::optional<std::string> rate;
        // The match on processor and model is case-sensitive: the same names in lower case count
        // as an ordinary phone, as does an empty processor name.
        const char* cpu;
        const char* model;
        DeviceLevel level;
        // The level is found by name, so the test compares the name at the resulting index and not
        // the index.
        const char* qualityName;
        int fps;
    } cases[] = {
        {"ordinary phone", {}, {}, "ARMv8 Processor rev 1 (v8l)", "Pixel 7", DeviceLevel::Medium, "Balanced", 30},
        {"Intel emulator", {}, {}, "Intel(R) Core(TM) i7", "Generic", DeviceLevel::High, "High Fidelity", 60},
        {"x86 emulator", {}, {}, "x86_64", "Generic", DeviceLevel::High, "High Fidelity", 60},
        {"MuMu", {}, {}, "ARMv7", "Netease MuMu", DeviceLevel::High, "High Fidelity", 60},
        {"mumu lower case", {}, {}, "ARMv7", "netease mumu", DeviceLevel::Medium, "Balanced", 30},
        {"intel lower case", {}, {}, "intel atom", "Generic", DeviceLevel::Medium, "Balanced", 30},
        {"empty cpu", {}, {}, "", "Generic", DeviceLevel::Medium, "Balanced", 30},
        {"stored 4 on emulator", 4, {}, "x86", "Generic", DeviceLevel::Ultra, "Ultra", 30},
        {"stored 1", 1, {}, "ARM", "Phone", DeviceLevel::Low, "Performant", 30},
        {"stored 0", 0, {}, "ARM", "Phone", DeviceLevel::Medium, "Balanced", 30},
        {"stored 5 on emulator", 5, {}, "x86", "Phone", DeviceLevel::High, "High Fidelity", 60},
        {"stored -1", -1, {}, "ARM", "Phone", DeviceLevel::Medium, "Balanced", 30},
        {"rate 1", 3, "1", "ARM", "Phone", DeviceLevel::High, "High Fidelity", 60},
        {"rate 1 with spaces", 3, " 1 ", "ARM", "Phone", DeviceLevel::High, "High Fidelity", 60},
        {"rate 0", 3, "0", "ARM", "Phone", DeviceLevel::High, "High Fidelity", 30},
        {"rate 2", 3, "2", "ARM", "Phone", DeviceLevel::High, "High Fidelity", 30},
        {"rate not a number", 2, "fast", "ARM", "Phone", DeviceLevel::Medium, "Balanced", 30},
        {"rate 0 on emulator", {}, "0", "x86", "Phone", DeviceLevel::High, "High Fidelity", 30},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::DeleteAll();
        if (c.quality) Settings::SetInt("GameGraphQualityV2", *c.quality);
        if (c.rate) Settings::SetString("targetFrameRate", *c.rate);
        SystemInfo::SetProcessorType(c.cpu);
        SystemInfo::SetDeviceModel(c.model);
        // Starts away from the expected 1, so the check below shows that InitDeviceSetting wrote
        // the tier.
        SystemInfo::SetGraphicsTier(3);
        QualitySettings::SetNames({"Performant", "Balanced", "High Fidelity", "Ultra"});
        QualitySettings::SetQualityLevel(0);
        // Rows that expect 30 show that the rate was not raised; only a 60 proves a change.
        Application::SetTargetFrameRate(30);
        auto* agent = engine.CreateObject("agent")->AddComponent<DeviceAgent>();
        agent->InitDeviceSetting();
        EXPECT_EQ(agent->GetDeviceLevel(), c.level);
        EXPECT_EQ(QualitySettings::names()[static_cast<size_t>(QualitySettings::GetQualityLevel())], c.qualityName);
        EXPECT_EQ(Application::targetFrameRate(), c.fps);
        EXPECT_EQ(SystemInfo::graphicsTier(), 1);
        EXPECT_EQ(agent->IsLowDevice(), c.level != DeviceLevel::High);
        // The agent goes before the next row creates its own, and the step gives the engine a
        // frame to complete the removal.
        engine.Destroy(&agent->Owner());
        engine.Step(0.03);
    }
}

TEST_F(DeviceAgentTest, AMissingQualityNameLeavesTheLevelButRecordsTheDeviceLevel) {
    // The list lacks "Balanced", the name used for Medium, so the quality level stays at 2 while
    // the device level and the tier are still written.
    QualitySettings::SetNames({"Low", "Medium", "High"});
    QualitySettings::SetQualityLevel(2);
    SystemInfo::SetGraphicsTier(2);
    SystemInfo::SetProcessorType("ARM");
    auto* agent = engine.CreateObject("agent")->AddComponent<DeviceAgent>();
    agent->InitDeviceSetting();
    EXPECT_EQ(QualitySettings::GetQualityLevel(), 2);
    EXPECT_EQ(agent->GetDeviceLevel(), DeviceLevel::Medium);
    EXPECT_EQ(SystemInfo::graphicsTier(), 1);
}

TEST_F(DeviceAgentTest, InstanceFindsTheFirstActiveAgentAndForgetsADestroyedOne) {
    // A lookup that finds nothing must not be remembered, or the later agents would stay
    // invisible.
    EXPECT_EQ(DeviceAgent::Instance(), nullptr);
    auto* hidden = engine.CreateObject("hidden");
    // Created first but inactive, so a search that ignored the active state would return this one
    // instead of a.
    hidden->SetActive(false);
    hidden->AddComponent<DeviceAgent>();
    auto* a = engine.CreateObject("a")->AddComponent<DeviceAgent>();
    auto* b = engine.CreateObject("b")->AddComponent<DeviceAgent>();
    EXPECT_EQ(DeviceAgent::Instance(), a);
    // No frame follows, so Instance must stop returning the destroyed agent at once.
    engine.Destroy(&a->Owner());
    EXPECT_EQ(DeviceAgent::Instance(), b);
}
