/*
 * Plays looping launch music at the saved volume. PlayLaunchBg makes the source and starts a
 * routine that loads the clip; StopLaunchBg destroys the source, which also tells a routine still
 * loading to give up.
 */
#include "launcher/AppAudioMgr.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Settings.h"

namespace qel {
namespace {
plat::Weak<AppAudioMgr> g_inst;
}

AppAudioMgr* AppAudioMgr::Inst() { return g_inst.Get(); }

void AppAudioMgr::Awake() { g_inst.Reset(this); }

void AppAudioMgr::PlayLaunchBg() {
    if (!plat::Settings::HasKey(KeyVolumeInit)) return;
    float v = plat::Settings::GetFloat(KeyBgmVolume, 0);
    // Written as a negation so that a not-a-number volume counts as silent too.
    if (!(v > 0.01f)) return;
    if (!_sourceBg) {
        auto* src = Owner().AddComponent<plat::AudioSource>();
        src->loop = true;
        src->dopplerLevel = 0;
        src->volume = v;
        _sourceBg.Reset(src);
    }
    StartRoutine(LoadAndPlay());
}

plat::Routine AppAudioMgr::LoadAndPlay() {
    auto request = plat::AudioClip::LoadAsync(LaunchMusic);
    co_await request;
    auto clip = request->asset();
    if (!clip) co_return;  // missing or not audio: no music
    auto* src = _sourceBg.Get();
    if (!src) co_return;  // stopped while loading
    _audioLaunch = clip;
    src->clip = clip;
    src->Play();
}

void AppAudioMgr::StopLaunchBg() {
    auto* src = _sourceBg.Get();
    if (!src) return;
    src->Stop();
    GetEngine().Destroy(src);
    // Emptied so that a later PlayLaunchBg adds a new source.
    _sourceBg.Reset(nullptr);
    _audioLaunch.reset();
}

}  // namespace qel
