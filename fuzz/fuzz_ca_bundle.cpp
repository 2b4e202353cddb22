// A CA bundle named by the user or the environment, checked at the start.
#include <string_view>

#include "FuzzSupport.h"
#include "platform/net/CaBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = qelfuzz::Bytes(data, size);
    auto st = plat::CheckCaBundle(in);
    // Accepted only with a certificate block in it.
    if (st && in.find("-----BEGIN CERTIFICATE-----") == std::string::npos) std::abort();
    if (!st && st.error().empty()) std::abort();
    return 0;
}
