// net: the start's check of a CA bundle that HTTPS is to trust.
#pragma once
#include <string_view>

#include "platform/core/Result.h"

namespace plat {

// Fails, saying why, unless `pem` holds at least one "BEGIN CERTIFICATE" block and
// every such block is whole strict base64 of a well-formed certificate frame (the signed
// part, the signature algorithm and the signature in one DER sequence, every element
// inside well formed). Text between blocks is allowed, as in the usual bundles. Keys are
// not decoded: the TLS library does that when it first needs them (a full parse of a
// system bundle costs about 20 ms). Any thread.
Status CheckCaBundle(std::string_view pem);

}  // namespace plat
