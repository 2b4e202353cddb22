#pragma once
#include <memory>
#include <string>

namespace plat {

class AudioClip;

// One playing clip as the output thread sees it.
struct AudioVoice;

// The sound device, when there is one: a mixer thread writes the playing voices to
// the system's default PCM device (loaded at run time, so a machine without sound
// libraries or a sound card runs silent). QEL_AUDIO=off keeps it closed.
class AudioOutput {
public:
    // Opens the device on first use; false (and silent from then on) when none exists.
    static bool EnsureOpen();
    static bool IsOpen();
    static const std::string& Status();  // what was opened, or why output is silent

    static std::shared_ptr<AudioVoice> Play(std::shared_ptr<AudioClip> clip, float gain, bool loop);
    static void Stop(const std::shared_ptr<AudioVoice>& v);
    static void SetGain(const std::shared_ptr<AudioVoice>& v, float gain);
    static void SetPaused(const std::shared_ptr<AudioVoice>& v, bool paused);
    // Play position in seconds, and whether the voice has ended.
    static double Position(const std::shared_ptr<AudioVoice>& v);
    static bool Ended(const std::shared_ptr<AudioVoice>& v);
    static void Shutdown();
};

}  // namespace plat
