/*
 * Checks WAV decoding, the playing state of a source and the silent output. The clips are built in
 * memory, and the playback tests switch the device off through an environment variable, so
 * position follows engine steps and no sound hardware is needed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>

#include "platform/engine/Audio.h"
#include "platform/engine/AudioOutput.h"
#include "platform/engine/Engine.h"

using namespace plat;

namespace {
std::string Wav(int channels, int rate, int bits, int frames) {
    std::string data(static_cast<size_t>(frames * channels * bits / 8), '\0');
    // Samples alternate between -16384 and 16384, which decode to -0.5 and 0.5; in stereo the left
    // channel is negative and the right positive. Other bit depths keep zero bytes.
    for (int i = 0; i < frames * channels; ++i)
        if (bits == 16) {
            int16_t v = static_cast<int16_t>(i % 2 ? 16384 : -16384);
            std::memcpy(&data[static_cast<size_t>(i) * 2], &v, 2);
        }
    // Copies the bytes in the machine's own order, which matches WAV's little-endian fields only
    // on a little-endian machine.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<char*>(&v), 2); };
    std::string fmt = u16(1) + u16(static_cast<uint16_t>(channels)) + u32(static_cast<uint32_t>(rate)) +
                      u32(static_cast<uint32_t>(rate * channels * bits / 8)) +
                      u16(static_cast<uint16_t>(channels * bits / 8)) + u16(static_cast<uint16_t>(bits));
    std::string body = "WAVE" + std::string("fmt ") + u32(16) + fmt + "data" + u32(static_cast<uint32_t>(data.size())) + data;
    // The RIFF size counts what follows the first 8 bytes, which is exactly `body`.
    return "RIFF" + u32(static_cast<uint32_t>(body.size())) + body;
}
}  // namespace

TEST(AudioTest, DecodesWavAndRejectsOtherBytes) {
    auto clip = AudioClip::FromWav(Wav(2, 8000, 16, 4000), "t");
    ASSERT_TRUE(clip) << clip.error();
    EXPECT_EQ(clip.value()->Channels(), 2);
    EXPECT_EQ(clip.value()->Frames(), 4000u);
    EXPECT_DOUBLE_EQ(clip.value()->Length(), 0.5);
    EXPECT_FLOAT_EQ(clip.value()->Samples()[1], 0.5f);
    // A cut at 30 bytes falls inside the format chunk, which occupies bytes 20 to 35, so no sample
    // data is left.
    for (std::string bad : {std::string(), std::string("RIFF...."), Wav(1, 8000, 12, 10), Wav(1, 8000, 16, 10).substr(0, 30)})
        EXPECT_FALSE(AudioClip::FromWav(bad, "bad"));
}

TEST(AudioTest, SourceStateAdvancesAndStopsAtTheEndUnlessLooping) {
    ::setenv("QEL_AUDIO", "off", 1);  // engine time drives the position only when silent
    Engine engine;
    auto* src = engine.CreateObject("music")->AddComponent<AudioSource>();
    src->clip = AudioClip::FromWav(Wav(1, 8000, 16, 4000), "t").value();
    src->Play();
    EXPECT_TRUE(src->isPlaying());
    // The clip lasts 4000 / 8000 = 0.5 s: four steps reach 0.4 s, two more pass the end.
    engine.StepFrames(4, 0.1);
    EXPECT_TRUE(src->isPlaying());
    engine.StepFrames(2, 0.1);
    EXPECT_FALSE(src->isPlaying());
    src->loop = true;
    src->Play();
    // 1.2 s is more than two lengths of the clip, so the position must have wrapped to stay below
    // 0.5.
    engine.StepFrames(12, 0.1);
    EXPECT_TRUE(src->isPlaying());
    EXPECT_LT(src->time(), 0.5);
    engine.Destroy(&src->Owner());
    // No step comes between, so destroying the owner must end playback at once.
    EXPECT_EQ(AudioSource::PlayingCount(), 0);
}

TEST(AudioTest, OutputThatCannotOpenStaysSilentAndSaysWhy) {
    ::setenv("QEL_AUDIO", "off", 1);
    EXPECT_FALSE(AudioOutput::EnsureOpen());
    EXPECT_FALSE(AudioOutput::IsOpen());
    EXPECT_EQ(AudioOutput::Status(), "silent: QEL_AUDIO=off");
    EXPECT_EQ(AudioOutput::Play(nullptr, 1, false), nullptr);
}
