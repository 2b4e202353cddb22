#pragma once
#include <memory>

#include "platform/engine/Audio.h"
#include "platform/engine/Object.h"

namespace qel {

// Plays the launch music at the player's music volume, once the game has stored one.
class AppAudioMgr : public plat::Component {
public:
    static constexpr const char* LaunchMusic = "Audio/bgm_launch";
    static constexpr const char* KeyVolumeInit = "VolumeInit";
    static constexpr const char* KeyBgmVolume = "BGM_AudioSound";

    static AppAudioMgr* Inst();

    void PlayLaunchBg();
    void StopLaunchBg();

    // Views for the host and tests.
    plat::AudioSource* SourceBg() const { return _sourceBg.Get(); }
    const std::shared_ptr<plat::AudioClip>& ClipLaunch() const { return _audioLaunch; }

protected:
    void Awake() override;

private:
    plat::Routine LoadAndPlay();

    plat::Weak<plat::AudioSource> _sourceBg;
    std::shared_ptr<plat::AudioClip> _audioLaunch;
};

}  // namespace qel
