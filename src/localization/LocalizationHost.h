#pragma once
// The few calls the language manager makes outside its folder, gathered in one
// place: the platform SDK, the build kind, the toolkit's text settings, textures.
#include <memory>
#include <optional>
#include <string>

namespace plat {
class Texture;
}

namespace qel::localization_host {

bool SdkInUse();
// The SDK's "GetSDKRegionLanguage" answer; none when it gave none.
std::optional<std::string> SdkRegionLanguage();
void SdkSetLanguage(const std::string& shortName);
bool IsProduction();
void SetTurkishText(bool on);
void SetDefaultFont(const std::string& font);
std::shared_ptr<plat::Texture> LoadTexture(const std::string& path);

}  // namespace qel::localization_host
