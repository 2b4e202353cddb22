#pragma once
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "platform/engine/Object.h"

namespace plat {

// Decoded PCM audio (interleaved float samples).
class AudioClipRequest;

class AudioClip {
public:
    // WAV: PCM 8/16/24/32-bit integer or 32-bit float, any channel count.
    static Result<std::shared_ptr<AudioClip>> FromWav(const std::string& bytes, std::string name);
    // A built-in resource by path ("Audio/bgm_launch"); null with one error line when missing.
    static std::shared_ptr<AudioClip> Load(const std::string& resourcePath);
    // The same, read and decoded off the main thread; the request is done once it is.
    static std::shared_ptr<AudioClipRequest> LoadAsync(const std::string& resourcePath);

    const std::string& Name() const { return _name; }
    int Channels() const { return _channels; }
    int Frequency() const { return _frequency; }
    size_t Frames() const { return _channels ? _samples.size() / static_cast<size_t>(_channels) : 0; }
    double Length() const { return _frequency ? static_cast<double>(Frames()) / _frequency : 0; }
    const std::vector<float>& Samples() const { return _samples; }

private:
    std::string _name;
    int _channels = 0;
    int _frequency = 0;
    std::vector<float> _samples;
};

class AudioClipRequest {
public:
    explicit AudioClipRequest(std::future<std::shared_ptr<AudioClip>> f) : _future(std::move(f)) {}
    bool IsDone() const;
    // The clip, or null when the resource is missing or not audio (after IsDone).
    std::shared_ptr<AudioClip> asset() const;

private:
    mutable std::future<std::shared_ptr<AudioClip>> _future;
    mutable std::shared_ptr<AudioClip> _clip;
    mutable bool _done = false;
};

// The audio output's configuration; Reset re-opens the output with a new one.
struct AudioConfiguration {
    int sampleRate = 48000;
    int speakerMode = 2;  // channels
    int dspBufferSize = 1024;
    int numRealVoices = 32;
    int numVirtualVoices = 512;
};
class AudioSettings {
public:
    static AudioConfiguration GetConfiguration();
    static bool Reset(const AudioConfiguration& config);
    static int ResetCount();  // how often the output was re-opened
};

// The engine's global listener: master volume and pause.
class AudioListener {
public:
    static float volume();
    static void SetVolume(float v);
    static bool pause();
    static void SetPause(bool p);
};

// Plays a clip on the sound device (AudioOutput); with no device (as on a server)
// output is silent, the play position advances with unscaled time, and the state is
// the same.
class AudioSource : public Component {
public:
    std::shared_ptr<AudioClip> clip;
    float volume = 1;
    bool loop = false;
    bool mute = false;
    float dopplerLevel = 1;

    void Play();
    void Stop();
    void Pause();
    void UnPause();
    bool isPlaying() const { return _playing && !_paused; }
    double time() const { return _position; }

    static int PlayingCount();

protected:
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    bool _playing = false;
    bool _paused = false;
    double _position = 0;
    std::shared_ptr<struct AudioVoice> _voice;  // set while a sound device plays it
};

}  // namespace plat
