// A simulated platform-SDK script (--sdk-script).
#include "FuzzSupport.h"
#include "platform/bridge/SimulatedPlatformSdk.h"

// The result is dropped: refusing a script is as good an outcome as accepting it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qelfuzz::Quiet();
    (void)plat::SimulatedPlatformSdk::FromJson(qelfuzz::Bytes(data, size), "fuzz.json");
    return 0;
}
