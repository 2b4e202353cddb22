/*
 * Decodes WAV bytes into float samples and runs the playback state of audio sources. Load decodes
 * on the calling thread, LoadAsync on another one, with the result collected by polling the
 * request. A source hands its clip to AudioOutput and keeps the returned voice; while it has one,
 * Update follows the voice, otherwise it advances the position by frame time. The playing count
 * changes only when a source starts or stops, so both paths must end in Stop.
 */
#include "platform/engine/Audio.h"

#include <atomic>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/Files.h"
#include "platform/core/Log.h"
#include "platform/engine/Engine.h"
#include "platform/engine/AudioOutput.h"
#include "platform/engine/Resources.h"

namespace plat {
namespace {
std::atomic<float> g_volume{1};
std::atomic<bool> g_pause{false};
int g_playing = 0;

// Copies instead of casting, because chunk fields may lie at unaligned addresses. The caller must
// make sure that four bytes exist at `at`; the bytes are taken in the machine's own order.
uint32_t U32(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t U16(const std::string& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
}  // namespace

Result<std::shared_ptr<AudioClip>> AudioClip::FromWav(const std::string& b, std::string name) {
    using R = Result<std::shared_ptr<AudioClip>>;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return R::Fail(name + ": not a WAV file (no RIFF/WAVE header)");
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const char* data = nullptr;
    size_t dataSize = 0;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size = U32(b, at + 4);
        size_t body = at + 8;
        // Keeps every later read inside the buffer: a chunk claiming 1000 bytes with 600 left is
        // read as 600.
        if (size > b.size() - body) size = static_cast<uint32_t>(b.size() - body);  // tolerate a short last chunk
        if (b.compare(at, 4, "fmt ") == 0 && size >= 16) {
            format = U16(b, body);
            channels = U16(b, body + 2);
            rate = U32(b, body + 4);
            bits = U16(b, body + 14);
            // 0xFFFE marks the extensible header, whose real format code is the first two bytes of
            // the sub-format field at offset 24; hence the size of at least 26.
            if (format == 0xFFFE && size >= 26) format = U16(b, body + 24);
        } else if (b.compare(at, 4, "data") == 0) {
            data = b.data() + body;
            dataSize = size;
        }
        // RIFF chunks start at even offsets, so an odd size is followed by one pad byte: size 5
        // advances by 6.
        at = body + size + (size & 1);
    }
    if (!channels || !rate || !data) return R::Fail(name + ": WAV file lacks a fmt or data chunk");
    // Passing this test also means that bits / 8 is not zero in the division below.
    if (!((format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) || (format == 3 && bits == 32)))
        return R::Fail(name + ": unsupported WAV encoding (format " + std::to_string(format) + ", " +
                       std::to_string(bits) + " bits)");
    auto clip = std::make_shared<AudioClip>();
    clip->_name = std::move(name);
    clip->_channels = channels;
    clip->_frequency = static_cast<int>(rate);
    size_t bytesPer = static_cast<size_t>(bits / 8);
    size_t n = dataSize / bytesPer;
    // Drops an incomplete last frame: 7 stereo samples become 6.
    n -= n % static_cast<size_t>(channels);
    clip->_samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(data + i * bytesPer);
        float v = 0;
        if (format == 3) {
            std::memcpy(&v, p, 4);
        } else if (bits == 8) {
            // 8-bit WAV samples are unsigned with silence at 128; the wider integer ones are
            // signed.
            v = (p[0] - 128) / 128.0f;
        } else if (bits == 16) {
            v = static_cast<int16_t>(p[0] | (p[1] << 8)) / 32768.0f;
        } else if (bits == 24) {
            // Placing the three bytes at the top of the int puts their sign bit in its sign bit;
            // dividing by 256 then restores the scale. Bytes 00 00 80 give -8388608, so -1.0.
            int32_t s = (p[0] << 8) | (p[1] << 16) | (p[2] << 24);
            v = static_cast<float>(s / 256) / 8388608.0f;
        } else {
            int32_t s;
            std::memcpy(&s, p, 4);
            v = static_cast<float>(s / 2147483648.0);
        }
        clip->_samples[i] = v;
    }
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::Load(const std::string& resourcePath) {
    auto bytes = Resources::LoadBytes(resourcePath);
    if (!bytes) return nullptr;
    auto clip = FromWav(*bytes, resourcePath);
    if (!clip) {
        Log::Error("audio clip \"" + resourcePath + "\" cannot be decoded: " + clip.error());
        return nullptr;
    }
    return clip.value();
}

std::shared_ptr<AudioClipRequest> AudioClip::LoadAsync(const std::string& resourcePath) {
    // Locate on the caller's thread: the resource root belongs to the main thread.
    auto file = Resources::Locate(resourcePath);
    // The task captures its values by copy, as it can outlive this call. Each failure is logged
    // and ends as a null clip.
    return std::make_shared<AudioClipRequest>(std::async(std::launch::async, [file, resourcePath]() -> std::shared_ptr<AudioClip> {
        if (!file) {
            Log::Error("built-in resource \"" + resourcePath + "\" not found");
            return nullptr;
        }
        auto bytes = ReadFile(*file);
        if (!bytes) {
            Log::Error("audio clip \"" + resourcePath + "\" cannot be read: " + bytes.error());
            return nullptr;
        }
        auto clip = FromWav(bytes.value(), resourcePath);
        if (!clip) {
            Log::Error("audio clip \"" + resourcePath + "\" cannot be decoded: " + clip.error());
            return nullptr;
        }
        return clip.value();
    }));
}

bool AudioClipRequest::IsDone() const {
    // A zero wait makes this a poll that never blocks on the load. get() may be called only once
    // on a std::future, so the clip is kept and _done set.
    if (!_done && _future.valid() && _future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        _clip = _future.get();
        _done = true;
    }
    return _done;
}
std::shared_ptr<AudioClip> AudioClipRequest::asset() const { return IsDone() ? _clip : nullptr; }

namespace {
AudioConfiguration g_config;
int g_resets = 0;
}  // namespace
AudioConfiguration AudioSettings::GetConfiguration() { return g_config; }
bool AudioSettings::Reset(const AudioConfiguration& config) {
    g_config = config;
    ++g_resets;
    return true;
}
int AudioSettings::ResetCount() { return g_resets; }

float AudioListener::volume() { return g_volume; }
void AudioListener::SetVolume(float v) { g_volume = std::clamp(v, 0.0f, 1.0f); }
bool AudioListener::pause() { return g_pause; }
void AudioListener::SetPause(bool p) { g_pause = p; }

void AudioSource::Play() {
    if (!clip) {
        Log::Warning("AudioSource on '" + Owner().Name() + "' has no clip to play");
        return;
    }
    // A source that is already playing restarts from the beginning without being counted twice.
    if (!_playing) ++g_playing;
    AudioOutput::Stop(_voice);
    _playing = true;
    _paused = false;
    _position = 0;
    _voice = AudioOutput::Play(clip, mute ? 0.0f : volume, loop);
}
void AudioSource::Stop() {
    // The guard lets Stop run repeatedly, as when OnDisable and OnDestroy both call it, without
    // lowering the count again.
    if (_playing) --g_playing;
    _playing = false;
    _paused = false;
    _position = 0;
    AudioOutput::Stop(_voice);
    _voice.reset();
}
void AudioSource::Pause() {
    if (!_playing) return;
    _paused = true;
    AudioOutput::SetPaused(_voice, true);
}
// Only lifts the pause; a stopped source stays stopped.
void AudioSource::UnPause() {
    _paused = false;
    AudioOutput::SetPaused(_voice, false);
}
int AudioSource::PlayingCount() { return g_playing; }

void AudioSource::Update() {
    if (!_playing || _paused || !clip) return;
    if (_voice) {
        // Passed on every update, so changes to mute or volume are heard during playback.
        AudioOutput::SetGain(_voice, mute ? 0.0f : volume);
        _position = AudioOutput::Position(_voice);
        if (AudioOutput::Ended(_voice)) Stop();
        return;
    }
    if (g_pause) return;
    // Unscaled time, so slowing or stopping game time does not affect the position.
    _position += Time::unscaledDeltaTime();
    double len = clip->Length();
    if (_position >= len) {
        // Keeps the overshoot: at 4.5 s in a 2 s clip the position becomes 0.5. An empty looping
        // clip stops instead, as fmod by zero gives NaN.
        if (loop && len > 0) _position = std::fmod(_position, len);
        else Stop();
    }
}
void AudioSource::OnDisable() { Stop(); }
void AudioSource::OnDestroy() { Stop(); }

}  // namespace plat
