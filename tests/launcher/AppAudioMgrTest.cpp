/*
 * Runs the launch music component on a real WAV copied into a resource folder made for the test.
 * The stored keys for volume are written first, then PlayLaunchBg is called, and the engine is
 * stepped until the clip load has ended before the source is inspected. StopLaunchBg has to drop
 * both source and clip, whether the load has finished or not.
 */
#include <chrono>
#include <fstream>

#include "LauncherFixture.h"
#include "launcher/AppAudioMgr.h"

using namespace plat;
using qel::AppAudioMgr;

namespace {
class AppAudioMgrTest : public LauncherFixture {
protected:
    void SetUp() override {
        LauncherFixture::SetUp();
        std::filesystem::create_directories(dir / "res" / "Audio");
        // Each test gets its own copy, so one test can overwrite the clip without touching the
        // shared sample.
        std::filesystem::copy_file(std::filesystem::path(QEL_SAMPLE_RESOURCES) / "Audio" / "bgm_launch.wav",
                                   dir / "res" / "Audio" / "bgm_launch.wav");
        mgr = engine.CreateObject("launcher")->AddComponent<AppAudioMgr>();
    }
    // Steps small frames until the clip load (file I/O off the main thread) has ended, bounded.
    void SettleLoad() {
        // The limit is wall-clock time because the file read runs on another thread and does not
        // follow engine time. Steps of 1 ms also keep the play position small while waiting.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (engine.WaitingRoutineCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            engine.Step(0.001);
            std::this_thread::yield();
        }
        // A failed ASSERT returns from this helper only; the calling test still runs on.
        ASSERT_EQ(engine.WaitingRoutineCount(), 0u) << "the clip load did not end";
    }
    AppAudioMgr* mgr = nullptr;
};
}  // namespace

TEST_F(AppAudioMgrTest, TheSampleMusicIsAShortLoopableClip) {
    auto clip = AudioClip::Load("Audio/bgm_launch");
    ASSERT_TRUE(clip);
    EXPECT_GE(clip->Length(), 2.0);
    EXPECT_LT(std::filesystem::file_size(dir / "res" / "Audio" / "bgm_launch.wav"), 200u * 1024);
    // The jump from the last sample back to the first is no larger than the clip's
    // own steps, so the loop does not click.
    const auto& s = clip->Samples();
    // Starting from 0 means that a constant clip would have to end on exactly the value it starts
    // with.
    float largest = 0;
    for (size_t i = 1; i < s.size(); ++i) largest = std::max(largest, std::abs(s[i] - s[i - 1]));
    EXPECT_LE(std::abs(s.front() - s.back()), largest);
}

TEST_F(AppAudioMgrTest, VolumeKeysDecideWhetherMusicPlays) {
    struct Case {
        const char* name;
        bool volumeInit;
        // Empty leaves the key unwritten, which is a different case from a stored 0.
        std::optional<float> volume;
        bool plays;
    } cases[] = {
        {"first launch", false, 0.8f, false}, {"no volume", true, {}, false},  {"volume 0", true, 0.0f, false},
        {"volume 0.01", true, 0.01f, false},  {"volume 0.011", true, 0.011f, true}, {"volume 0.5", true, 0.5f, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the keys of the previous row; otherwise the "no volume" row would still find
        // 0.8.
        Settings::DeleteAll();
        if (c.volumeInit) Settings::SetInt("VolumeInit", 1);
        if (c.volume) Settings::SetFloat("BGM_AudioSound", *c.volume);
        mgr->PlayLaunchBg();
        // Checked before any frame is stepped: the source is created inside PlayLaunchBg, and only
        // the clip arrives later.
        EXPECT_EQ(mgr->SourceBg() != nullptr, c.plays);
        SettleLoad();
        if (c.plays) {
            auto* src = mgr->SourceBg();
            ASSERT_NE(src, nullptr);
            EXPECT_TRUE(src->isPlaying());
            EXPECT_TRUE(src->loop);
            EXPECT_EQ(src->dopplerLevel, 0);
            EXPECT_FLOAT_EQ(src->volume, *c.volume);
            ASSERT_TRUE(mgr->ClipLaunch());
            EXPECT_EQ(src->clip, mgr->ClipLaunch());
            EXPECT_EQ(mgr->ClipLaunch()->Name(), "Audio/bgm_launch");
        } else {
            EXPECT_EQ(mgr->Owner().GetComponent<AudioSource>(), nullptr);
        }
        mgr->StopLaunchBg();
        EXPECT_EQ(mgr->SourceBg(), nullptr);
        EXPECT_FALSE(mgr->ClipLaunch());
        // The manager forgets its source at once, but the component is looked up on the object
        // only after one more frame.
        engine.Step(0.01);
        EXPECT_EQ(mgr->Owner().GetComponent<AudioSource>(), nullptr);
    }
}

TEST_F(AppAudioMgrTest, ASecondPlayReusesTheSourceAndRestartsTheMusic) {
    Settings::SetInt("VolumeInit", 1);
    Settings::SetFloat("BGM_AudioSound", 0.5f);
    mgr->PlayLaunchBg();
    SettleLoad();
    auto* src = mgr->SourceBg();
    ASSERT_TRUE(src && src->isPlaying());
    engine.StepFrames(10, 0.1);
    // Ten frames of 0.1 s are about 1 s of play, past 0.5 and still short of the clip's minimum of
    // 2 s, so the loop has not wrapped.
    EXPECT_GT(src->time(), 0.5);
    // The second play does not take over this new value: the reused source is still expected at
    // 0.5.
    Settings::SetFloat("BGM_AudioSound", 0.9f);
    mgr->PlayLaunchBg();
    EXPECT_EQ(mgr->SourceBg(), src);
    SettleLoad();
    EXPECT_LT(src->time(), 0.1);
    EXPECT_FLOAT_EQ(src->volume, 0.5f);
    EXPECT_EQ(mgr->Owner().GetComponents<AudioSource>().size(), 1u);
}

TEST_F(AppAudioMgrTest, StopBeforeTheLoadCompletesLeavesSilence) {
    Settings::SetInt("VolumeInit", 1);
    Settings::SetFloat("BGM_AudioSound", 0.5f);
    mgr->PlayLaunchBg();
    // No frame runs between play and stop, so the load is still pending, and its late result must
    // not start any music.
    mgr->StopLaunchBg();
    SettleLoad();
    EXPECT_EQ(mgr->SourceBg(), nullptr);
    EXPECT_FALSE(mgr->ClipLaunch());
    EXPECT_EQ(AudioSource::PlayingCount(), 0);
    mgr->StopLaunchBg();  // without music: nothing happens
}

TEST_F(AppAudioMgrTest, AMissingOrBrokenClipGivesNoMusic) {
    Settings::SetInt("VolumeInit", 1);
    Settings::SetFloat("BGM_AudioSound", 0.5f);
    // The temporary stream closes at the end of this statement, so the bad content is on disk
    // before the load starts.
    std::ofstream(dir / "res" / "Audio" / "bgm_launch.wav", std::ios::binary) << "not a wav";
    mgr->PlayLaunchBg();
    SettleLoad();
    // A failed load still leaves a source behind; the failure shows only in its silence and the
    // empty clip.
    ASSERT_NE(mgr->SourceBg(), nullptr);
    EXPECT_FALSE(mgr->SourceBg()->isPlaying());
    EXPECT_FALSE(mgr->ClipLaunch());
}
