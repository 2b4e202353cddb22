// Version texts from the server: the resource version file and the app's dotted
// versions and ranges. Input: two texts split at the first newline.
#include "FuzzSupport.h"
#include "platform/assets/package/PackageManifest.h"
#include "version/VersionUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    std::string in = qelfuzz::Bytes(data, size);
    if (auto v = plat::ParseVersionFile(in)) {
        if (!plat::ValidateVersionText(*v) || v->find_first_not_of('.') == std::string::npos) std::abort();
    }
    size_t nl = in.find('\n');
    std::string a = in.substr(0, nl), b = nl == std::string::npos ? std::string() : in.substr(nl + 1);
    using Launcher::VersionUtils;
    auto pa = VersionUtils::Parse(a), pb = VersionUtils::Parse(b);
    if (pa && (pa->parts.size() < 2 || pa->parts.size() > 4)) std::abort();
    bool newer = VersionUtils::IsNewVersion(a, b), older = VersionUtils::IsNewVersion(b, a);
    if (newer && older) std::abort();
    if (pa && pb && (newer != (*pa > *pb))) std::abort();
    auto in1 = VersionUtils::InRange(a, b);
    if (in1 && !pa) std::abort();  // a range answer needs a version that reads
    if (VersionUtils::IsValidateVersion(a, b) != (in1 && *in1)) std::abort();
    return 0;
}
