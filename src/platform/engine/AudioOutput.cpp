/*
 * Plays clips by mixing them on a thread of its own into 48 kHz stereo float blocks, which go to
 * the default PCM device through functions looked up at run time. The first Play opens the device
 * through EnsureOpen, and the outcome of that one attempt stands from then on. Callers and the
 * mixer thread share the voices: a caller changes a voice's fields under the device mutex, and Mix
 * takes them into account in its next block. Where nothing could be opened, Play returns null, and
 * the calls that take a voice accept that null.
 */
#include "platform/engine/AudioOutput.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/Log.h"
#include "platform/engine/Audio.h"

namespace plat {

// Once Play has put a voice in the list, frame, gain, paused and ended are guarded by Device::m,
// while clip stays as it was set.
struct AudioVoice {
    std::shared_ptr<AudioClip> clip;
    // Fractional because the clip's rate may differ from the output's: a 44100 Hz clip moves
    // 0.91875 frames for each output frame.
    double frame = 0;  // position in clip frames
    float gain = 1;
    bool loop = false;
    bool paused = false;
    bool ended = false;
};

namespace {
// The few PCM entry points we use, resolved at run time.
using OpenFn = int (*)(void**, const char*, int, int);
using SetParamsFn = int (*)(void*, int, int, unsigned, unsigned, int, unsigned);
using WriteFn = long (*)(void*, const void*, unsigned long);
using RecoverFn = int (*)(void*, int, int);
using CloseFn = int (*)(void*);
using ErrorHandlerFn = void (*)(const char*, int, const char*, int, const char*, ...);
using SetErrorHandlerFn = int (*)(ErrorHandlerFn);
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}
// These three numbers are the ALSA enum values, written out because its header is not included.
constexpr int kStreamPlayback = 0;
constexpr int kFormatFloatLE = 14;
constexpr int kAccessRwInterleaved = 3;
constexpr unsigned kRate = 48000;
constexpr unsigned kChannels = 2;
constexpr unsigned kPeriod = 960;  // 20 ms

struct Device {
    std::mutex m;
    bool tried = false;
    bool open = false;
    std::string status = "not opened";
    void* lib = nullptr;
    void* pcm = nullptr;
    WriteFn write = nullptr;
    RecoverFn recover = nullptr;
    CloseFn close = nullptr;
    std::vector<std::shared_ptr<AudioVoice>> voices;
    std::thread thread;
    std::atomic<bool> stop{false};

    ~Device() { Close(); }

    // The order matters: the thread uses pcm, so it is joined first, and close points into the
    // library, so dlclose comes last. A second call finds nothing left to release. tried stays
    // set, so EnsureOpen returns false afterwards.
    void Close() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (pcm && close) close(pcm);
        pcm = nullptr;
        if (lib) dlclose(lib);
        lib = nullptr;
        open = false;
    }

    void Mix(std::vector<float>& out) {
        std::fill(out.begin(), out.end(), 0.0f);
        std::lock_guard lock(m);
        // A paused listener leaves the block silent and no voice advances, so the clips later go
        // on from where they were.
        if (AudioListener::pause()) return;
        float master = AudioListener::volume();
        for (auto& v : voices) {
            if (v->paused || v->ended || !v->clip || v->clip->Frames() == 0) continue;
            const auto& s = v->clip->Samples();
            const int ch = v->clip->Channels();
            // Rates are matched by picking the frame at the truncated position, without
            // interpolation: a 24000 Hz clip has a step of 0.5, so each of its frames is used
            // twice.
            const double step = static_cast<double>(v->clip->Frequency()) / kRate;
            const size_t frames = v->clip->Frames();
            for (unsigned i = 0; i < kPeriod; ++i) {
                size_t f = static_cast<size_t>(v->frame);
                if (f >= frames) {
                    if (!v->loop) {
                        v->ended = true;
                        break;
                    }
                    // Keeps the fraction past the end, so a loop does not drift: with 100 frames,
                    // position 100.5 becomes 0.5.
                    v->frame = std::fmod(v->frame, static_cast<double>(frames));
                    f = static_cast<size_t>(v->frame);
                }
                float l = s[f * ch];
                // Mono goes to both sides; of a clip with more than two channels only the first
                // two are heard.
                float r = ch > 1 ? s[f * ch + 1] : l;
                out[i * 2] += l * v->gain * master;
                out[i * 2 + 1] += r * v->gain * master;
                v->frame += step;
            }
        }
        // Voices add up and can leave the valid range: two samples of 0.8 make 1.6, which is cut
        // to 1.
        for (auto& x : out) x = std::clamp(x, -1.0f, 1.0f);
        // Only the list lets go here; a caller's shared pointer keeps an ended voice readable for
        // Position and Ended.
        std::erase_if(voices, [](const std::shared_ptr<AudioVoice>& v) { return v->ended; });
    }

    void Run() {
        std::vector<float> buf(kPeriod * kChannels);
        while (!stop) {
            Mix(buf);
            // The device was opened in blocking mode, so this write paces the loop once the
            // device's buffer is full.
            long n = write(pcm, buf.data(), kPeriod);
            if (n < 0 && recover(pcm, static_cast<int>(n), 1) < 0) {
                Log::Warning("audio output stopped: the sound device failed while playing");
                return;
            }
        }
    }
};

Device& D() {
    static Device d;
    return d;
}
}  // namespace

// Makes one attempt per process and remembers the result, so later calls cost only a lock. Each
// failure leaves its reason in status.
bool AudioOutput::EnsureOpen() {
    auto& d = D();
    std::lock_guard lock(d.m);
    if (d.tried) return d.open;
    d.tried = true;
    const char* env = std::getenv("QEL_AUDIO");
    if (env && std::strcmp(env, "off") == 0) {
        d.status = "silent: QEL_AUDIO=off";
        return false;
    }
    // Without a sound card there is nothing to open; not loading the library at all
    // also keeps its configuration parser (which holds on to memory) out of the process.
    std::error_code ec;
    if (!std::filesystem::exists("/dev/snd", ec)) {
        d.status = "silent: no sound device";
        return false;
    }
    d.lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!d.lib) {
        d.status = "silent: no sound library on this machine";
        return false;
    }
    auto open = reinterpret_cast<OpenFn>(dlsym(d.lib, "snd_pcm_open"));
    auto setParams = reinterpret_cast<SetParamsFn>(dlsym(d.lib, "snd_pcm_set_params"));
    d.write = reinterpret_cast<WriteFn>(dlsym(d.lib, "snd_pcm_writei"));
    d.recover = reinterpret_cast<RecoverFn>(dlsym(d.lib, "snd_pcm_recover"));
    d.close = reinterpret_cast<CloseFn>(dlsym(d.lib, "snd_pcm_close"));
    if (!open || !setParams || !d.write || !d.recover || !d.close) {
        d.status = "silent: the sound library lacks the PCM functions";
        dlclose(d.lib);
        d.lib = nullptr;
        return false;
    }
    // The library prints to stderr when no card exists; that is expected on servers.
    if (auto quiet = reinterpret_cast<SetErrorHandlerFn>(dlsym(d.lib, "snd_lib_error_set_handler"))) quiet(QuietErrors);
    if (open(&d.pcm, "default", kStreamPlayback, 0) < 0) {
        d.pcm = nullptr;
        d.status = "silent: no sound device";
        return false;
    }
    // The last two arguments let the library resample and ask for a latency of 100000
    // microseconds, that is 100 ms.
    if (setParams(d.pcm, kFormatFloatLE, kAccessRwInterleaved, kChannels, kRate, 1, 100000) < 0) {
        d.close(d.pcm);
        d.pcm = nullptr;
        d.status = "silent: the sound device refused 48 kHz stereo";
        return false;
    }
    d.open = true;
    d.status = "playing on the default sound device";
    d.stop = false;
    // Started last, since Run needs pcm, write and recover. The mutex is still held here, so the
    // first Mix waits until this function returns.
    d.thread = std::thread([&d] { d.Run(); });
    return true;
}

bool AudioOutput::IsOpen() {
    std::lock_guard lock(D().m);
    return D().open;
}
const std::string& AudioOutput::Status() { return D().status; }

std::shared_ptr<AudioVoice> AudioOutput::Play(std::shared_ptr<AudioClip> clip, float gain, bool loop) {
    if (!EnsureOpen()) return nullptr;
    auto v = std::make_shared<AudioVoice>();
    v->clip = std::move(clip);
    v->gain = gain;
    v->loop = loop;
    // Locked only now because EnsureOpen takes the same non-recursive mutex. The voice is complete
    // before the mixer can see it.
    std::lock_guard lock(D().m);
    D().voices.push_back(v);
    return v;
}
void AudioOutput::Stop(const std::shared_ptr<AudioVoice>& v) {
    if (!v) return;
    std::lock_guard lock(D().m);
    // Only marks the voice; the mixer thread takes it out of the list itself.
    v->ended = true;
}
void AudioOutput::SetGain(const std::shared_ptr<AudioVoice>& v, float gain) {
    if (!v) return;
    std::lock_guard lock(D().m);
    v->gain = gain;
}
void AudioOutput::SetPaused(const std::shared_ptr<AudioVoice>& v, bool paused) {
    if (!v) return;
    std::lock_guard lock(D().m);
    v->paused = paused;
}
// Counts the frames mixed so far, which can be ahead of what is heard by the device's buffer.
// Frame 22050 of a 44100 Hz clip gives 0.5 seconds.
double AudioOutput::Position(const std::shared_ptr<AudioVoice>& v) {
    if (!v || !v->clip || v->clip->Frequency() == 0) return 0;
    std::lock_guard lock(D().m);
    return v->frame / v->clip->Frequency();
}
bool AudioOutput::Ended(const std::shared_ptr<AudioVoice>& v) {
    if (!v) return true;
    std::lock_guard lock(D().m);
    return v->ended;
}
void AudioOutput::Shutdown() { D().Close(); }

}  // namespace plat
