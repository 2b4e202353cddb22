// An ad-simulator script, then one initialise, load and show played for a few frames.
#include "FuzzSupport.h"
#include "platform/bridge/AdMediationSimulator.h"
#include "platform/engine/Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    static plat::Engine* engine = new plat::Engine();  // one for the process, as in the host
    auto r = plat::AdMediationSimulator::FromJson(*engine, qelfuzz::Bytes(data, size), "fuzz.json");
    if (!r) return 0;
    auto& sdk = *r.value();
    sdk.InitializeSdk();
    sdk.LoadRewardedAd("unit");
    for (int i = 0; i < 4; ++i) {
        engine->Step(0.03);
        sdk.WaitForWorker();
    }
    if (sdk.IsRewardedAdReady("unit")) sdk.ShowRewardedAd("unit", "place", "data");
    for (int i = 0; i < 4; ++i) {
        engine->Step(0.03);
        sdk.WaitForWorker();
    }
    return 0;
}
